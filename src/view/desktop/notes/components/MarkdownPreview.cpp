#include "MarkdownPreview.h"

#include "EmojiShortcodes.h"
#include "MarkdownSections.h"
#include "NoteDocumentDisposal.h"
#include "view/common/GithubMarkdown.h"
#include "view/common/AppContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace tavrix {

namespace {

constexpr int PreviewMargin = 16;
// Past this many changed pieces (a paste over most of the note) the whole document is
// made anew on the render thread rather than patched piece by piece on the window's.
constexpr qsizetype MaxPatchedPieces = 64;
constexpr int RenderThreadNice = 10;
// From this length on a whole render is shared between the two render threads.
constexpr qsizetype SharedRenderFromCharacters = 256 * 1024;
// Past this many characters a rendered note is laid out without the kerning and ligatures
// of scripts that read the same without them (Latin, Chinese), unless it has emoji,
// flags or marks that only shaping draws right: shaping is about half of what laying out
// costs the window's thread, and Qt lays a long document out in steps of up to 200,000
// characters between events.
constexpr int UnshapedFromCharacters = 100000;

QColor codeGround()
{
    const AppTheme &theme = AppContext::theme();
    return theme.dark ? theme.surface.lighter(130) : theme.surface.darker(106);
}

// One piece rendered alone: Markdown, emoji, and the quiet ground of fenced code, all in
// one edit. The parts of a long paragraph stand without room between them.
std::unique_ptr<QTextDocument> renderPiece(const markdown_sections::Piece &piece, const QColor &ground)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    if (piece.context.isEmpty())
        github_markdown::setMarkdown(*document, piece.text);
    else
        github_markdown::setMarkdown(*document, piece.context + piece.text);
    emoji_shortcodes::replaceShortcodes(*document);
    QTextCursor cursor(document.get());
    cursor.beginEditBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (!format.hasProperty(QTextFormat::BlockCodeFence) && !format.hasProperty(QTextFormat::BlockCodeLanguage))
            continue;
        QTextBlockFormat shaded;
        shaded.setBackground(ground);
        cursor.setPosition(block.position());
        cursor.mergeBlockFormat(shaded);
    }
    if (piece.continues) {
        cursor.setPosition(0);
        // The list item's paragraph carries on: indented as its text (taking a block out of
        // a list gives it the list's indent), with no marker of its own.
        if (QTextList *list = cursor.block().textList())
            list->remove(cursor.block());
        QTextBlockFormat joined = cursor.blockFormat();
        joined.setTopMargin(0);
        cursor.setBlockFormat(joined);
    }
    if (piece.continued) {
        QTextBlockFormat joined;
        joined.setBottomMargin(0);
        cursor.movePosition(QTextCursor::End);
        cursor.mergeBlockFormat(joined);
    }
    cursor.endEditBlock();
    return document;
}

// Puts a rendered piece at the cursor, which stands in an empty block of its own. The
// first block of a fragment joins the block it lands in and loses its own formats on the
// way, so they are given back to it.
void insertPiece(QTextCursor &cursor, const QTextDocument &piece)
{
    const QTextBlock source = piece.begin();
    const int start = cursor.position();
    cursor.insertFragment(QTextDocumentFragment(&piece));
    QTextCursor first(cursor.document());
    first.setPosition(start);
    QTextBlockFormat format = source.blockFormat();
    format.clearProperty(QTextFormat::ObjectIndex);
    first.setBlockFormat(format);
    first.setBlockCharFormat(source.charFormat());
    if (const QTextList *list = source.textList()) {
        const QTextBlock next = first.block().next();
        QTextList *joined = source.next().isValid() && source.next().textList() == list ? next.textList() : nullptr;
        if (joined)
            joined->add(first.block());
        else
            first.createList(list->format());
    }
}

// A thread priority below the window's means nothing to Linux's normal scheduler, which
// shares a core evenly between the two; a higher nice value of the render thread alone
// lets a key typed while a render runs on the same core go first.
void yieldToTheWindow()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), RenderThreadNice);
}

// The threads that render previews, below the window's so that typing comes first. A
// preview runs one render at a time, so its renders keep their order; two threads let a
// new preview start while the one left behind finishes its last piece.
QThreadPool *renderPool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool(qApp);
        p->setMaxThreadCount(2);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return pool;
}

} // namespace

struct MarkdownPreview::Patch {
    bool whole = false; // the document replaces the shown one
    int first = 0;      // the first piece replaced
    int removed = 0;    // pieces replaced
    QList<int> blocks;  // blocks each new piece takes
    std::unique_ptr<QTextDocument> document;
    bool needsShaping = false; // has text that only shaping draws right
};

// What the render thread keeps between renders: the pieces the shown document was made of.
struct MarkdownPreview::Renderer {
    QList<markdown_sections::Piece> pieces;
    bool shown = false;
    std::atomic<bool> stopping{false};

    std::shared_ptr<Patch> render(const QString &source, const QColor &ground);
};

namespace {

// Pieces rendered one after the other into one document, and the blocks each took.
struct Run {
    std::unique_ptr<QTextDocument> document;
    QList<int> blocks;
};

using PieceSource = std::function<std::unique_ptr<QTextDocument>(qsizetype)>;

// Puts the rendered pieces [from, to) into one document; nothing once `stopping` is set.
std::optional<Run> renderRun(qsizetype from, qsizetype to, const PieceSource &rendered, const std::atomic<bool> &stopping)
{
    Run run;
    run.document = std::make_unique<QTextDocument>();
    run.document->setUndoRedoEnabled(false);
    QTextCursor cursor(run.document.get());
    // One edit block: a cursor that inserts outside one analyses the block it stands in.
    cursor.beginEditBlock();
    for (qsizetype i = from; i < to; ++i) {
        if (stopping.load())
            return std::nullopt;
        const int before = i == from ? 0 : run.document->blockCount();
        if (i > from)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        const std::unique_ptr<QTextDocument> piece = rendered(i);
        if (!piece)
            return std::nullopt;
        insertPiece(cursor, *piece);
        cursor.movePosition(QTextCursor::End);
        run.blocks.append(run.document->blockCount() - before);
    }
    cursor.endEditBlock();
    return run;
}

// The pieces of a long render, made on both render threads: the other thread renders them
// ahead, in order, while the render that asked puts them into its document. A piece that
// nobody has begun when it is due is rendered by the asking render itself, so it only
// ever waits for a piece being rendered, and two renders never wait on each other.
class PieceQueue {
public:
    PieceQueue(QList<markdown_sections::Piece> pieces, QColor ground, QThread *home)
        : m_pieces(std::move(pieces))
        , m_ground(std::move(ground))
        , m_home(home)
        , m_state(size_t(m_pieces.size()))
        , m_rendered(size_t(m_pieces.size()))
    {
    }

    // On the other thread: renders pieces ahead of the asking render until it leaves.
    void renderAhead(qsizetype from)
    {
        for (qsizetype i = from; i < m_pieces.size(); ++i) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this, i] { return m_left || i < m_taken + Lookahead; });
                if (m_left)
                    return;
            }
            if (!claim(i))
                continue;
            auto document = renderPiece(m_pieces.at(i), m_ground);
            {
                std::lock_guard lock(m_mutex);
                if (m_left) {
                    document.reset();
                } else {
                    document->moveToThread(m_home);
                    m_rendered[size_t(i)] = std::move(document);
                }
                m_state[size_t(i)].store(Ready);
            }
            m_changed.notify_all();
        }
    }

    // On the asking thread: piece i rendered, in order.
    std::unique_ptr<QTextDocument> take(qsizetype i)
    {
        std::unique_ptr<QTextDocument> document;
        if (claim(i)) {
            document = renderPiece(m_pieces.at(i), m_ground);
        } else {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this, i] { return m_state[size_t(i)].load() == Ready; });
            document = std::move(m_rendered[size_t(i)]);
        }
        {
            std::lock_guard lock(m_mutex);
            m_taken = i + 1;
        }
        m_changed.notify_all();
        return document;
    }

    // On the asking thread, when it is done or stops: pieces rendered ahead go.
    void leave()
    {
        std::vector<std::unique_ptr<QTextDocument>> left;
        {
            std::lock_guard lock(m_mutex);
            m_left = true;
            left.swap(m_rendered);
        }
        m_changed.notify_all();
    }

private:
    enum State { Free,
                 Claimed,
                 Ready };
    // How far the other thread renders ahead of the pieces taken.
    static constexpr qsizetype Lookahead = 128;

    bool claim(qsizetype i)
    {
        int expected = Free;
        return m_state[size_t(i)].compare_exchange_strong(expected, Claimed);
    }

    const QList<markdown_sections::Piece> m_pieces;
    const QColor m_ground;
    QThread *const m_home;
    std::vector<std::atomic<int>> m_state;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<QTextDocument>> m_rendered;
    qsizetype m_taken = 0;
    bool m_left = false;
};

// Whether the text has what only shaping draws right in every script: emoji joined into
// one (family, profession, skin tone, keycap), flags, variation selectors and combining
// marks. Scripts that always need shaping get it whatever the font asks.
bool needsShaping(const QTextDocument &document)
{
    const QString text = document.toPlainText();
    const QChar *c = text.constData();
    const QChar *const end = c + text.size();
    for (; c != end; ++c) {
        const char16_t u = c->unicode();
        if (u < 0x300)
            continue;
        if (u == 0x200D || u == 0xFE0E || u == 0xFE0F || u == 0x20E3)
            return true;
        if (QChar::isHighSurrogate(u) && c + 1 != end) {
            const char32_t wide = QChar::surrogateToUcs4(u, c[1].unicode());
            // Regional indicators (flags), skin tones, and the tags of subdivision flags.
            if ((wide >= 0x1F1E6 && wide <= 0x1F1FF) || (wide >= 0x1F3FB && wide <= 0x1F3FF)
                || (wide >= 0xE0020 && wide <= 0xE007F))
                return true;
            ++c;
            continue;
        }
        const QChar::Category category = c->category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            return true;
    }
    return false;
}

} // namespace

std::shared_ptr<MarkdownPreview::Patch> MarkdownPreview::Renderer::render(const QString &source, const QColor &ground)
{
    const QList<markdown_sections::Piece> next = markdown_sections::pieces(source);
    auto patch = std::make_shared<Patch>();
    qsizetype same = 0;
    qsizetype sameAtEnd = 0;
    if (shown) {
        const qsizetype common = std::min(pieces.size(), next.size());
        while (same < common && pieces.at(same) == next.at(same))
            ++same;
        while (sameAtEnd < common - same && pieces.at(pieces.size() - 1 - sameAtEnd) == next.at(next.size() - 1 - sameAtEnd))
            ++sameAtEnd;
        // A piece only added or only taken away: its neighbour is made again with it, so
        // that every patch replaces at least one piece by at least one.
        if (same + sameAtEnd == pieces.size() || same + sameAtEnd == next.size()) {
            if (same > 0)
                --same;
            else if (sameAtEnd > 0)
                --sameAtEnd;
        }
    }
    const qsizetype added = next.size() - same - sameAtEnd;
    patch->whole = !shown || added > MaxPatchedPieces;
    if (patch->whole)
        same = sameAtEnd = 0;
    patch->first = int(same);
    patch->removed = int(pieces.size() - same - sameAtEnd);

    const qsizetype end = next.size() - sameAtEnd;
    std::optional<Run> run;
    if (patch->whole && source.size() >= SharedRenderFromCharacters && end - same >= 2) {
        // A long render is shared with the other render thread, which renders pieces ahead
        // while this one puts them together.
        auto queue = std::make_shared<PieceQueue>(next, ground, QThread::currentThread());
        renderPool()->start([queue, same] {
            yieldToTheWindow();
            queue->renderAhead(same + 1);
        });
        run = renderRun(
            same, end, [&queue](qsizetype i) { return queue->take(i); }, stopping);
        queue->leave();
    } else {
        run = renderRun(
            same, end, [&next, &ground](qsizetype i) { return renderPiece(next.at(i), ground); }, stopping);
    }
    if (!run)
        return nullptr;
    pieces = next;
    shown = true;
    patch->blocks = std::move(run->blocks);
    patch->document = std::move(run->document);
    patch->needsShaping = needsShaping(*patch->document);
    return patch;
}

MarkdownPreview::MarkdownPreview(QWidget *parent)
    : QTextBrowser(parent)
    , m_renderer(std::make_shared<Renderer>())
    , m_showTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("markdownPreview"));
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    document()->setDocumentMargin(PreviewMargin);
    document()->setUndoRedoEnabled(false);
    applyTheme();
    m_showTimer->setSingleShot(true);
    connect(m_showTimer, &QTimer::timeout, this, &MarkdownPreview::showWhenRested);
}

MarkdownPreview::~MarkdownPreview()
{
    // A render under way stops at its next piece, which is short, and what it would hand
    // over is dropped; nothing waits for it. It keeps what it uses alive by itself.
    m_renderer->stopping.store(true);
    // Taking apart the shown document of a long note takes the window's thread a good
    // part of a second: it goes to a render thread instead.
    QTextDocument *shown = document();
    if (shown && shown->parent() == this) {
        setDocument(nullptr);
        disposeOnAnotherThread(shown);
    }
}

void MarkdownPreview::applyTheme()
{
    const AppTheme &theme = AppContext::theme();
    QPalette p = palette();
    p.setColor(QPalette::Base, theme.surface);
    p.setColor(QPalette::Text, theme.onSurface);
    p.setColor(QPalette::Link, theme.primary);
    p.setColor(QPalette::LinkVisited, theme.primary);
    setPalette(p);
    // The widget's font is the document's: the application's style sheet would reset a
    // font given to the document alone.
    setStyleSheet(QStringLiteral("QTextBrowser#markdownPreview { font-size: 16px; background: %1; color: %2; }")
                      .arg(theme.surface.name(), theme.onSurface.name()));
}

void MarkdownPreview::render(const QString &markdown)
{
    m_next = markdown;
    m_nextUtf8.clear();
    m_nextIsUtf8 = false;
    m_waiting = true;
    if (!m_running)
        startRender();
}

void MarkdownPreview::renderUtf8(const QByteArray &markdown, quint64 ticket)
{
    m_next.clear();
    m_nextUtf8 = markdown;
    m_nextIsUtf8 = true;
    m_nextTicket = ticket;
    m_waiting = true;
    if (!m_running)
        startRender();
}

void MarkdownPreview::holdWhileTyping()
{
    m_sinceTyping.start();
}

void MarkdownPreview::showWhenReady()
{
    m_sinceTyping.invalidate();
    if (m_showTimer->isActive()) {
        m_showTimer->stop();
        showWhenRested();
    }
}

void MarkdownPreview::startRender()
{
    m_waiting = false;
    m_running = true;
    QString text = std::exchange(m_next, QString());
    const QByteArray utf8 = std::exchange(m_nextUtf8, QByteArray());
    const bool isUtf8 = std::exchange(m_nextIsUtf8, false);
    const quint64 ticket = m_nextTicket;
    const QColor ground = codeGround();
    const std::shared_ptr<Renderer> renderer = m_renderer;
    QThread *home = thread();
    // The preview may be gone by the time the render ends: what comes back goes to the
    // application, which hands it on only to a preview still there (read on its thread).
    const QPointer<MarkdownPreview> self(this);
    renderPool()->start([self, renderer, text, utf8, isUtf8, ticket, ground, home]() mutable {
        yieldToTheWindow();
        if (renderer->stopping.load())
            return;
        if (isUtf8) {
            // Five megabytes take the window's thread tens of milliseconds to decode.
            text = QString::fromUtf8(utf8);
            if (text.contains(QLatin1Char('\r'))) {
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            }
            QMetaObject::invokeMethod(
                qApp,
                [self, text, ticket] {
                    if (self)
                        Q_EMIT self->decoded(text, ticket);
                },
                Qt::QueuedConnection);
        }
        std::shared_ptr<Patch> patch = renderer->render(text, ground);
        if (!patch)
            return;
        patch->document->moveToThread(home);
        QMetaObject::invokeMethod(
            qApp,
            [self, patch] {
                if (self)
                    self->onRendered(patch);
            },
            Qt::QueuedConnection);
    });
}

void MarkdownPreview::onRendered(std::shared_ptr<Patch> patch)
{
    m_running = false;
    // A whole document stands in for everything rendered before it.
    if (patch->whole)
        m_ready.clear();
    m_ready.append(std::move(patch));
    // The renderer keeps the pieces as rendered last, so the next source renders on while
    // this waits to be shown.
    if (m_waiting)
        startRender();
    showWhenRested();
}

void MarkdownPreview::showWhenRested()
{
    if (m_ready.isEmpty())
        return;
    const qint64 rested = m_sinceTyping.isValid() ? m_sinceTyping.elapsed() : qint64(TypingRestMs);
    if (rested < TypingRestMs) {
        m_showTimer->start(int(TypingRestMs - rested));
        return;
    }
    showReady();
}

void MarkdownPreview::showReady()
{
    const QList<std::shared_ptr<Patch>> ready = std::exchange(m_ready, {});
    qsizetype next = 0;
    bool needsShapingNow = false;
    if (ready.first()->whole)
        applyWhole(*ready.at(next++));
    if (next < ready.size()) {
        // The patches in one edit: the blocks after them are laid out again once.
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        for (; next < ready.size(); ++next) {
            applyPart(cursor, *ready.at(next));
            needsShapingNow = needsShapingNow || ready.at(next)->needsShaping;
        }
        cursor.endEditBlock();
    }
    // Text typed into a long note that only shaping draws right: the note is shaped again.
    if (needsShapingNow && (document()->defaultFont().styleStrategy() & QFont::PreferNoShaping))
        document()->setDefaultFont(font());
    Q_EMIT rendered();
}

QFont MarkdownPreview::shownFont(const Patch &patch) const
{
    QFont shown = font();
    if (patch.document->characterCount() > UnshapedFromCharacters && !patch.needsShaping)
        shown.setStyleStrategy(QFont::StyleStrategy(shown.styleStrategy() | QFont::PreferNoShaping));
    return shown;
}

void MarkdownPreview::applyWhole(Patch &patch)
{
    QTextDocument *incoming = patch.document.get();
    const int scroll = verticalScrollBar()->value();
    // The editor's own first document goes with setDocument; later ones are ours.
    const QPointer<QTextDocument> old = document();
    incoming->setParent(this);
    ensurePolished();
    incoming->setDefaultFont(shownFont(patch));
    incoming->setDocumentMargin(PreviewMargin);
    patch.document.release();
    setDocument(incoming);
    if (old && old->parent() == this)
        disposeOnAnotherThread(old);
    m_pieceBlocks = patch.blocks;
    // Typing must not throw the reader back to the top.
    verticalScrollBar()->setValue(scroll);
}

void MarkdownPreview::applyPart(QTextCursor &cursor, const Patch &patch)
{
    QTextDocument *shown = document();
    const int startBlock = std::accumulate(m_pieceBlocks.cbegin(), m_pieceBlocks.cbegin() + patch.first, 0);
    const int replacedBlocks = std::accumulate(m_pieceBlocks.cbegin() + patch.first,
                                               m_pieceBlocks.cbegin() + patch.first + patch.removed, 0);
    const QTextBlock first = shown->findBlockByNumber(startBlock);
    const QTextBlock last = shown->findBlockByNumber(startBlock + replacedBlocks - 1);
    cursor.setPosition(first.position());
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    if (QTextList *list = cursor.block().textList())
        list->remove(cursor.block());
    insertPiece(cursor, *patch.document);
    m_pieceBlocks.remove(patch.first, patch.removed);
    for (qsizetype i = 0; i < patch.blocks.size(); ++i)
        m_pieceBlocks.insert(patch.first + i, patch.blocks.at(i));
}

} // namespace tavrix
