#pragma once

#include "core/model/note/NoteDocument.h"

#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QColorDialog;
class QToolButton;

namespace tavrix {

class NoteRichTextEdit;

// The rich-text note's formatting toolbar: its buttons in centred rows that wrap, each
// acting on the editing area's selection (or, without one, on what is typed next).
// Character buttons change character attributes; line buttons change every line the
// selection touches. The link and search buttons ask the page, which owns those boxes.
class NoteEditorToolbar : public QWidget {
    Q_OBJECT
public:
    explicit NoteEditorToolbar(NoteRichTextEdit *edit, QWidget *parent = nullptr);

    // The buttons in the order they are shown.
    const std::vector<QToolButton *> &buttons() const { return m_buttons; }
    QToolButton *button(const QString &name) const;
    // The open colour chooser, while one is open.
    QColorDialog *colorDialog() const { return m_colorDialog; }

    // Character and line changes, as the buttons make them.
    void changeCharacters(const std::function<void(QTextCharFormat &)> &edit);
    void changeLines(const std::function<void(NoteDocument::LineFormat &)> &edit);
    void setLink(const QString &target);

Q_SIGNALS:
    void linkRequested();
    void searchRequested();

private:
    QToolButton *add(const QString &name, const QString &text, const QString &tip, bool checkable = false);
    QToolButton *addMenu(const QString &name, const QString &text, const QString &tip,
                         const std::vector<std::pair<QString, QString>> &entries,
                         const std::function<void(const QString &)> &chosen);
    void toggleCharacter(const std::function<bool(const QTextCharFormat &)> &isOn,
                         const std::function<void(QTextCharFormat &, bool)> &set);
    void toggleList(NoteDocument::ListKind kind);
    void chooseColor(bool background);
    void refreshStates();
    QTextCharFormat formatAtCursor() const;

    NoteRichTextEdit *m_edit;
    std::vector<QToolButton *> m_buttons;
    QColorDialog *m_colorDialog = nullptr;
};

} // namespace tavrix
