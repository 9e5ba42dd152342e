#pragma once

#include <QWidget>

#include <memory>

class QToolButton;

namespace tavrix {

namespace notes_page {
class NotesLogic;
}

// Stands in for the rich-text editor until it is built: the note's title and a back arrow
// that returns to the grid. It changes and saves nothing, so the note stays as stored.
class NoteEditorPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit NoteEditorPlaceholder(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent = nullptr);

    QToolButton *backButton() const { return m_back; }

private:
    std::shared_ptr<notes_page::NotesLogic> m_logic;
    QToolButton *m_back;
};

} // namespace tavrix
