#pragma once

#include <QFutureWatcher>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace tavrix {

class NoteEditorToolbar;
class NoteLineCache;
class NoteRichTextEdit;

namespace notes_page {
class NotesLogic;
}

// The rich-text note editor: the title bar with its back arrow, the formatting toolbar, a
// find bar it opens, and the editing area. The note's content is its operation list; what
// is typed goes into the notes page's draft as that list and its plain text once typing
// rests, when the view goes and before the program quits, so it outlives this view and is
// saved on quit. A key never waits for the whole document to be written out: each line
// keeps its share of the list, only the lines an edit touched are read again, and after a
// pause the shares are joined on another thread. The back arrow is the only save. Content
// that does not read as an operation list opens read-only and is never written over. A long
// note opens by parts (NoteRichTextEdit::openOperations); until something changes it, the
// draft holds it as stored, and its lines' shares are read ahead once it is all in.
class NoteEditorPage : public QWidget {
    Q_OBJECT
public:
    explicit NoteEditorPage(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent = nullptr);
    ~NoteEditorPage() override;

    // How long typing must rest before the draft is written.
    static constexpr int TypingPauseMs = 400;

    QToolButton *backButton() const { return m_back; }
    QLineEdit *titleField() const { return m_title; }
    NoteRichTextEdit *editor() const { return m_edit; }
    NoteEditorToolbar *toolbar() const { return m_toolbar; }
    QWidget *findBar() const { return m_findBar; }
    QLineEdit *findField() const { return m_findField; }
    // Shown instead of editing when the stored content could not be read.
    bool isReadOnly() const { return m_readOnly; }

    // The document as it would be stored now.
    QString content() const;
    // Whether a draft is being joined on the other thread; draftJoined says when it ends,
    // whether the draft took it or something newer had been written meanwhile.
    bool joiningDraft() const { return m_writing.isRunning(); }

    void openLinkDialog();
    void toggleFindBar();
    // Selects the next (or previous) match of the find field, wrapping round; false when none.
    bool findNext(bool backward = false);

Q_SIGNALS:
    void draftJoined();
    // A long note, opened by parts, has had all its lines read and its loaded form
    // joined (and taken by the draft when no edit came first).
    void loaded();

private:
    struct Written {
        quint64 change = 0;
        QString content;
        QString plainText;
    };

    // Now, on this thread; nothing when the draft already holds every change.
    void writeDraft();
    // After a pause: the joining goes to another thread and the draft follows when it is done.
    void writeDraftLater();
    void takeWritten();
    bool draftBehind() const { return m_changes != m_written && !m_readOnly && !m_closed; }
    void goBack();
    void openReadOnly(const QString &stored, const QString &title, const QString &reason);
    void readLinesAhead();
    void takeLoaded();

    std::shared_ptr<notes_page::NotesLogic> m_logic;
    QToolButton *m_back;
    QLineEdit *m_title;
    NoteRichTextEdit *m_edit;
    NoteEditorToolbar *m_toolbar;
    QWidget *m_findBar;
    QLineEdit *m_findField;
    QLabel *m_findStatus;
    QLabel *m_notice;
    QTimer *m_pause;
    QTimer *m_readAhead;
    NoteLineCache *m_lines;
    QFutureWatcher<Written> m_writing;
    QFutureWatcher<Written> m_loading;
    int m_draftWriter = 0;
    // Changes of the document so far, and how many of them the draft holds.
    quint64 m_changes = 0;
    quint64 m_written = 0;
    bool m_readOnly = false;
    bool m_closed = false;
};

} // namespace tavrix
