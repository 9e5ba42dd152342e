#pragma once

#include <QList>
#include <QString>
#include <QTextBrowser>
#include <QThreadPool>

#include <memory>

namespace tavrix {

// The rendered side of the Markdown editor: GitHub-flavoured Markdown with emoji
// shortcodes, 16 px of room inside, selectable, styled from the theme. Links in it are
// only text: a click follows nothing and opens nothing.
//
// Rendering runs on a thread of its own, so a long note never holds the window up: the
// source is cut into pieces that render alone (markdown_sections), only the pieces that
// changed are rendered again, and the finished pieces take the place of the old ones in
// one edit of the shown document. A source handed in while a render runs waits for it,
// and of several only the last is rendered.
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
    bool isRendering() const { return m_running || m_waiting; }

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
    void apply(const std::shared_ptr<Patch> &patch);

    std::shared_ptr<Renderer> m_renderer;
    QThreadPool m_pool;
    QString m_next;
    QByteArray m_nextUtf8;
    bool m_nextIsUtf8 = false;
    quint64 m_nextTicket = 0;
    bool m_waiting = false;
    bool m_running = false;
    // Blocks each shown piece takes in the document, in order.
    QList<int> m_pieceBlocks;
};

} // namespace tavrix
