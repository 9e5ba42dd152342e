#pragma once

#include <QWidget>

#include <memory>

class QLineEdit;
class QToolButton;
class QsciScintilla;

namespace tavrix {

class MarkdownPreview;

namespace notes_page {
class NotesLogic;
}

// The Markdown note editor: the title bar with its back arrow, the source on the left and
// its rendering on the right. It edits the notes page's current note; what is typed goes
// into the page's draft at once, so it outlives this view. The back arrow is the only save.
class NoteEditorMarkdownPage : public QWidget {
    Q_OBJECT
public:
    explicit NoteEditorMarkdownPage(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent = nullptr);

    QToolButton *backButton() const { return m_back; }
    QLineEdit *titleField() const { return m_title; }
    QsciScintilla *sourceEditor() const { return m_source; }
    MarkdownPreview *preview() const { return m_preview; }

    // The source as stored: the editor's lines joined by "\n".
    QString source() const;

    // "\r\n" and a lone "\r" become "\n".
    static QString normaliseLineEnds(QString text);

private:
    void setUpSource();
    void onSourceChanged();
    void refresh();
    void updateFoldLevels();
    void goBack();

    std::shared_ptr<notes_page::NotesLogic> m_logic;
    QToolButton *m_back;
    QLineEdit *m_title;
    QsciScintilla *m_source;
    MarkdownPreview *m_preview;
    bool m_refreshPending = false;
};

} // namespace tavrix
