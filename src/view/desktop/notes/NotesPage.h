#pragma once

#include "core/model/note/NoteModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavrix {

class NotesGridView;
class NotesServiceLogic;
class NoteGroupsServiceLogic;

namespace notes_page {
class NotesLogic;
}

// The grid side of the notes page: search, group filter, the two group buttons and the
// cards. Made anew whenever the grid is shown, so it starts with an empty search and a
// group filter built from the state.
class NotesGridPage : public QWidget {
    Q_OBJECT
public:
    explicit NotesGridPage(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QComboBox *groupFilter() const { return m_filter; }
    QPushButton *addGroupButton() const { return m_addGroup; }
    QPushButton *editGroupsButton() const { return m_editGroups; }
    NotesGridView *grid() const { return m_grid; }

    // The sheets and dialogs the page opens.
    void showNewNoteSheet();
    void showNoteOptions(const std::shared_ptr<NoteModel> &note);
    void changeNoteGroupDialog(const std::shared_ptr<NoteModel> &note);
    void editGroupsDialog();

private:
    void rebuildGroupFilter();

    std::shared_ptr<notes_page::NotesLogic> m_logic;
    QLineEdit *m_search;
    QComboBox *m_filter;
    QPushButton *m_addGroup;
    QPushButton *m_editGroups;
    NotesGridView *m_grid;
};

// The page of the inner route "/note": the grid, or the editor of the open note in its
// place while one is open. An editor left open when the user went to another page opens
// again here, with what was typed.
class NotesPage : public QWidget {
    Q_OBJECT
public:
    explicit NotesPage(QWidget *parent = nullptr);

    // Puts the page into the inner navigator's route table under "/note".
    static void registerRoute();

    // What the body shows now: a NotesGridPage, a NoteEditorMarkdownPage or the rich-text
    // editor's stand-in.
    QWidget *body() const { return m_body; }
    NotesGridPage *gridPage() const;
    QString hoveredKey() const;

private:
    void showBody();

    std::shared_ptr<notes_page::NotesLogic> m_logic;
    std::shared_ptr<NotesServiceLogic> m_notesServiceLogic;
    std::shared_ptr<NoteGroupsServiceLogic> m_noteGroupsServiceLogic;
    QPointer<QWidget> m_body;
};

} // namespace tavrix
