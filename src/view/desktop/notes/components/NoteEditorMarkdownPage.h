#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QTimer;
class QToolButton;
class QsciScintilla;

namespace tavrix {

class MarkdownFolding;
class MarkdownPreview;
class ScintillaIdleHold;

namespace notes_page {
class NotesLogic;
}

// The Markdown note editor: the title bar with its back arrow, the source on the left and
// its rendering on the right. It edits the notes page's current note. Typing touches only
// the editor: after a short pause the source goes into the page's draft, so it outlives
// this view, and to the preview, which renders it on a thread of its own. Leaving the
// view, saving and quitting take the draft as last typed. The back arrow is the only save.
class NoteEditorMarkdownPage : public QWidget {
    Q_OBJECT
public:
    explicit NoteEditorMarkdownPage(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent = nullptr);
    ~NoteEditorMarkdownPage() override;

    // How long typing must rest before the draft and the preview follow.
    static constexpr int TypingPauseMs = 150;
    // A paste from this many bytes on holds back the source's wrapping of the lines out of
    // view while the preview renders it, for at most LongPasteWrapHoldMs.
    static constexpr long LongPasteBytes = 256 * 1024;
    static constexpr int LongPasteWrapHoldMs = 3000;
    // After a long paste the source's grammar colours the text above the lines in view in
    // slices of this many bytes between events, rather than all of it before they paint.
    static constexpr long RestyleSliceBytes = 256 * 1024;

    QToolButton *backButton() const { return m_back; }
    QLineEdit *titleField() const { return m_title; }
    QsciScintilla *sourceEditor() const { return m_source; }
    MarkdownPreview *preview() const { return m_preview; }
    // Whether the source is still to colour, between events, the text a long paste put
    // above the lines in view; it does once the preview shows the paste.
    bool colouringAfterPaste() const { return m_restyleAt >= 0; }

    // The source as stored: the editor's lines joined by "\n".
    QString source() const;

    // "\r\n" and a lone "\r" become "\n".
    static QString normaliseLineEnds(QString text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpSource();
    QByteArray sourceBytes() const;
    void withoutWrapping(const std::function<void()> &change);
    void wrapWords();
    void onSourceChanged();
    void pasteIntoSource();
    void styleLaterFrom(long from);
    void letWrappingGo();
    void restyleSlice();
    void refresh();
    void onDecoded(const QString &text, quint64 ticket);
    void writeDraft();
    void goBack();

    std::shared_ptr<notes_page::NotesLogic> m_logic;
    QToolButton *m_back;
    QLineEdit *m_title;
    QsciScintilla *m_source;
    MarkdownPreview *m_preview;
    MarkdownFolding *m_folding = nullptr;
    QTimer *m_pause;
    // While the preview renders a long paste, the source wraps only the lines in view.
    std::unique_ptr<ScintillaIdleHold> m_wrappingHeld;
    QTimer *m_wrappingHoldLimit;
    // Where the source's colouring after a long paste has got to; -1 when none is under way.
    long m_restyleAt = -1;
    QTimer *m_restyle;
    int m_draftWriter = 0;
    bool m_draftPending = false;
    // Counts the source's changes; a decoded source stands for the change it was taken at.
    quint64 m_changes = 0;
};

} // namespace tavrix
