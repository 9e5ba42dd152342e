#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTextBrowser>

#include <memory>

class QTextCursor;
class QTimer;

namespace tavrix {

// The rendered side of the Markdown editor: GitHub-flavoured Markdown with emoji
// shortcodes, 16 px of room inside, selectable, styled from the theme. Links in it are
// only text: a click follows nothing and opens nothing.
//
// Rendering runs on a thread of its own, so a long note never holds the window up: the
// source is cut into pieces that render alone (markdown_sections), only the pieces that
// changed are rendered again, and the finished pieces take the place of the old ones in
// one edit of the shown document. A long note rendered whole shares its pieces with the
// second render thread. A source handed in while a render runs waits for it,
// and of several only the last is rendered. Pieces are short (a long paragraph is cut),
// so a render stops soon when asked, and closing the preview waits for nothing.
//
// That edit is the one part on the window's thread, and in a long note it is not short:
// the shown document lays out again every block after the change, tens of milliseconds
// that a key typed meanwhile would wait for. So while typing goes on, rendered pieces
// wait, and are taken in together once typing has rested TypingRestMs: a break between
// bursts of keys, not a gap between two of them.
class MarkdownPreview : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownPreview(QWidget *parent = nullptr);
    ~MarkdownPreview() override;

    // Renders the source anew, soon.
    void render(const QString &markdown);
    // The same for the source as UTF-8 bytes, which are turned into text on the render
    // thread ("\r\n" and a lone "\r" made "\n"); that text comes back through decoded()
    // with the ticket, before the render is shown.
    void renderUtf8(const QByteArray &markdown, quint64 ticket);
    // True while a source handed in is not shown yet.
    bool isRendering() const { return m_running || m_waiting || !m_ready.isEmpty(); }

    // Typing goes on in the source: what is rendered from now on is shown once it has
    // rested TypingRestMs.
    void holdWhileTyping();
    static constexpr int TypingRestMs = 500;
    // The source changed in one go (a paste): what is rendered is shown when it is ready,
    // until typing goes on again.
    void showWhenReady();

    // What one render hands over; made on the render thread.
    struct Patch;
    struct Renderer;

Q_SIGNALS:
    // The shown document has taken in a render.
    void rendered();
    // The text that bytes handed to renderUtf8 stand for.
    void decoded(const QString &markdown, quint64 ticket);

private:
    void applyTheme();
    void startRender();
    void onRendered(std::shared_ptr<Patch> patch);
    void showWhenRested();
    void showReady();
    void applyWhole(Patch &patch);
    // The preview's font as a rendered document is shown with.
    QFont shownFont(const Patch &patch) const;
    void applyPart(QTextCursor &cursor, const Patch &patch);

    std::shared_ptr<Renderer> m_renderer;
    QString m_next;
    QByteArray m_nextUtf8;
    bool m_nextIsUtf8 = false;
    quint64 m_nextTicket = 0;
    bool m_waiting = false;
    bool m_running = false;
    // Rendered, in order, and not shown yet; a whole document comes first when there is one.
    QList<std::shared_ptr<Patch>> m_ready;
    QElapsedTimer m_sinceTyping;
    QTimer *m_showTimer;
    // Blocks each shown piece takes in the document, in order.
    QList<int> m_pieceBlocks;
};

} // namespace tavrix
