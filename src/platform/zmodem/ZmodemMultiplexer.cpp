#include "platform/zmodem/ZmodemMultiplexer.h"

#include "platform/zmodem/ZmodemProtocol.h"
#include "platform/zmodem/ZmodemTransfer.h"

#include <QStringDecoder>

#include <array>

namespace tavrix {

using namespace std::chrono_literals;

namespace {

// The opening of the hex header that starts a session: ZRQINIT ("sz" wants to send)
// and ZRINIT ("rz" is ready to receive).
constexpr QByteArrayView SendStart("**\x18"
                                   "B0000000");
constexpr QByteArrayView ReceiveStart("**\x18"
                                      "B0100000");

// The length of the longest tail of bytes that is the beginning of a start header.
qsizetype partialStart(QByteArrayView bytes)
{
    const qsizetype longest = std::min(bytes.size(), SendStart.size() - 1);
    for (qsizetype n = longest; n > 0; --n) {
        const QByteArrayView tail = bytes.last(n);
        if (SendStart.startsWith(tail) || ReceiveStart.startsWith(tail))
            return n;
    }
    return 0;
}

// What the shell printed once the remote program had stopped, at the end of the bytes
// that came in after a cancelled session: whatever follows the last ZDLE (which ends
// every frame and the cancel sequence), without the cancel sequence's backspaces, when
// it is plain text. Anything that is not is left out rather than shown as garbage.
QByteArray textAfterSession(QByteArrayView bytes)
{
    const qsizetype lastDle = bytes.lastIndexOf(char(zmodem::ZDLE));
    QByteArrayView text = lastDle < 0 ? bytes : bytes.sliced(lastDle + 1);
    while (!text.isEmpty() && text.front() == '\b')
        text = text.sliced(1);
    if (text.isEmpty())
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(text);
    if (decoder.hasError())
        return {};
    for (const char c : text) {
        const auto u = quint8(c);
        if (u < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != '\x1b' && c != '\a' && c != '\b')
            return {};
        if (u == 0x7f)
            return {};
    }
    return text.toByteArray();
}

} // namespace

class ZmodemMultiplexer::Host final : public zmodem::TransferHost {
public:
    explicit Host(ZmodemMultiplexer &owner)
        : m_owner(owner)
    {
    }

    void writeToShell(const QByteArray &bytes) override { Q_EMIT m_owner.shellInput(bytes); }
    void writeToTerminal(const QString &text) override { Q_EMIT m_owner.terminalText(text); }
    ZmodemFilePicker &picker() override { return m_owner.m_picker; }

    void waitingForUser(bool waiting) override
    {
        m_owner.m_waitingForUser = waiting;
        if (waiting) {
            m_owner.m_stallTimer.stop();
            m_owner.m_retryTimer.stop();
        } else {
            m_owner.watchRemote();
        }
    }

    void transferChanged() override
    {
        if (m_owner.m_busy == 0)
            m_owner.checkEnded();
    }

private:
    ZmodemMultiplexer &m_owner;
};

ZmodemMultiplexer::ZmodemMultiplexer(ZmodemFilePicker &picker, QObject *parent)
    : QObject(parent)
    , m_picker(picker)
    , m_host(std::make_unique<Host>(*this))
{
    for (QTimer *timer : {&m_stallTimer, &m_retryTimer, &m_settleTimer, &m_holdTimer})
        timer->setSingleShot(true);
    setTiming(Timing{});
    connect(&m_stallTimer, &QTimer::timeout, this, &ZmodemMultiplexer::onStall);
    connect(&m_retryTimer, &QTimer::timeout, this, &ZmodemMultiplexer::onRetry);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] {
        m_settling = false;
        const QByteArray tail = textAfterSession(std::exchange(m_settleTail, {}));
        setActive(false);
        if (!tail.isEmpty())
            Q_EMIT terminalOutput(tail);
    });
    connect(&m_holdTimer, &QTimer::timeout, this, [this] {
        const QByteArray held = std::exchange(m_held, {});
        if (!held.isEmpty())
            Q_EMIT terminalOutput(held);
    });
}

ZmodemMultiplexer::~ZmodemMultiplexer() = default;

void ZmodemMultiplexer::setTiming(const Timing &timing)
{
    m_timing = timing;
    m_stallTimer.setInterval(timing.stall);
    m_retryTimer.setInterval(timing.retry);
    m_settleTimer.setInterval(timing.settle);
    m_holdTimer.setInterval(timing.holdBack);
}

bool ZmodemMultiplexer::isActive() const
{
    return m_active;
}

void ZmodemMultiplexer::feedOutput(const QByteArray &chunk)
{
    process(chunk);
}

void ZmodemMultiplexer::sendInput(const QByteArray &bytes)
{
    if (!m_active && !bytes.isEmpty())
        Q_EMIT shellInput(bytes);
}

void ZmodemMultiplexer::process(QByteArrayView chunk)
{
    if (m_settling) {
        m_settleTail.append(chunk);
        if (m_settleTail.size() > MaxSettleTail)
            m_settleTail.remove(0, m_settleTail.size() - MaxSettleTail);
        m_settleTimer.start();
        return;
    }
    if (!m_transfer) {
        route(chunk);
        return;
    }
    // Any bytes put off a retry, but only the remote's frames put off the stall: a remote
    // that died leaves its shell talking, and the shell's echo of our retries would
    // otherwise keep a dead transfer open for ever.
    if (!m_waitingForUser)
        m_retryTimer.start(m_timing.retry);
    const quint64 frames = m_transfer->framesReceived();
    ++m_busy;
    const qsizetype used = m_transfer->feed(chunk);
    --m_busy;
    if (m_transfer && m_transfer->framesReceived() != frames)
        watchRemote();
    if (checkEnded())
        process(chunk.sliced(used));
}

// A hex header ends in CR and LF, the LF with its high bit set (0x8A), and most headers
// also in XON; the transfer is over once the header's CRC has been read, so the rest of
// the remote's last header follows as if it were the shell's. As text a lone 0x8A is no
// character, and the terminal would draw U+FFFD where the next prompt begins. No shell
// output starts with CR and 0x8A, so only that sequence is taken away; anything else
// goes on untouched, a CR held back meanwhile included.
QByteArrayView ZmodemMultiplexer::dropTrailer(QByteArrayView chunk, QByteArray &restored)
{
    while (m_trailer != Trailer::None && !chunk.isEmpty()) {
        const auto c = quint8(chunk.front());
        if (m_trailer == Trailer::Cr && c == '\r') {
            m_trailer = Trailer::Lf;
        } else if ((m_trailer == Trailer::Cr || m_trailer == Trailer::Lf) && c == 0x8a) {
            m_trailer = Trailer::Xon;
        } else if (m_trailer == Trailer::Xon && (c == 0x11 || c == 0x91)) {
            m_trailer = Trailer::None;
        } else {
            if (m_trailer == Trailer::Lf) { // the CR was the shell's after all
                restored = "\r" + chunk.toByteArray();
                m_trailer = Trailer::None;
                return restored;
            }
            m_trailer = Trailer::None;
            break;
        }
        chunk = chunk.sliced(1);
    }
    return chunk;
}

void ZmodemMultiplexer::route(QByteArrayView chunk)
{
    QByteArray restored;
    chunk = dropTrailer(chunk, restored);
    QByteArray bytes;
    if (!m_held.isEmpty()) {
        m_holdTimer.stop();
        bytes = std::exchange(m_held, {}) + chunk;
        chunk = bytes;
    }
    if (chunk.isEmpty())
        return;

    const qsizetype send = chunk.indexOf(SendStart);
    const qsizetype receive = chunk.indexOf(ReceiveStart);
    if (send >= 0 || receive >= 0) {
        const bool download = receive < 0 || (send >= 0 && send < receive);
        const qsizetype at = download ? send : receive;
        if (at > 0)
            Q_EMIT terminalOutput(chunk.first(at).toByteArray());
        startTransfer(download);
        process(chunk.sliced(at));
        return;
    }

    const qsizetype keep = partialStart(chunk);
    if (keep < chunk.size())
        Q_EMIT terminalOutput(chunk.first(chunk.size() - keep).toByteArray());
    if (keep > 0) {
        m_held = chunk.last(keep).toByteArray();
        m_holdTimer.start();
    }
}

void ZmodemMultiplexer::startTransfer(bool download)
{
    qCInfo(zmodem::lcZmodem) << (download ? "remote sz started" : "remote rz started");
    m_transfer = download ? zmodem::makeDownload(*m_host) : zmodem::makeUpload(*m_host);
    m_waitingForUser = false;
    setActive(true);
    watchRemote();
}

void ZmodemMultiplexer::watchRemote()
{
    if (!m_transfer || m_waitingForUser)
        return;
    m_stallTimer.start(m_timing.stall);
    m_retryTimer.start(m_timing.retry);
}

// After every call into the transfer: ends it when it is over, and reports whether it
// did. While only the remote's closing "OO" is awaited, a short wait is enough.
bool ZmodemMultiplexer::checkEnded()
{
    if (!m_transfer)
        return false;
    if (!m_transfer->isDone()) {
        if (m_transfer->isFinishing() && !m_waitingForUser)
            m_retryTimer.start(std::min<std::chrono::milliseconds>(m_timing.retry, 1s));
        return false;
    }
    endTransfer();
    return true;
}

void ZmodemMultiplexer::endTransfer()
{
    const std::unique_ptr<zmodem::Transfer> transfer = std::move(m_transfer);
    m_stallTimer.stop();
    m_retryTimer.stop();
    m_waitingForUser = false;
    if (!transfer->error().isEmpty()) {
        qCWarning(zmodem::lcZmodem).noquote() << transfer->error();
        Q_EMIT terminalText(QStringLiteral("\r\n") + transfer->error() + QStringLiteral("\r\n"));
    }
    if (transfer->stoppedByUs() || transfer->cancelledByRemote()) {
        // The remote may still be streaming what it sent before our cancel reached it,
        // and a remote that cancels may flush buffered data after its cancel sequence:
        // none of that is for the terminal.
        m_settling = true;
        m_settleTail.clear();
        m_settleTimer.start();
        return;
    }
    m_trailer = Trailer::Cr;
    setActive(false);
}

void ZmodemMultiplexer::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged(active);
}

void ZmodemMultiplexer::onStall()
{
    if (!m_transfer)
        return;
    const auto seconds = std::chrono::duration<double>(m_timing.stall).count();
    ++m_busy;
    m_transfer->cancel(QStringLiteral("ZMODEM: no data from the remote side for %1 s, transfer cancelled")
                           .arg(seconds, 0, 'g', 3));
    --m_busy;
    if (m_transfer && m_transfer->isDone()) {
        endTransfer();
        // The remote has been silent: there is nothing to wait for.
        m_settleTimer.stop();
        m_settling = false;
        m_settleTail.clear();
        setActive(false);
    }
}

void ZmodemMultiplexer::onRetry()
{
    if (!m_transfer)
        return;
    ++m_busy;
    m_transfer->timeout();
    --m_busy;
    if (!checkEnded() && !m_waitingForUser && !m_retryTimer.isActive())
        m_retryTimer.start(m_timing.retry);
}

} // namespace tavrix
