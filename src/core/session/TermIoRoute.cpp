#include "TermIoRoute.h"

#include "TermOutputBroadcast.h"
#include "platform/codec/Utf8Cleaner.h"
#include "platform/terminal/TerminalModel.h"
#include "platform/zmodem/ZmodemMultiplexer.h"

namespace tavrix {

TermIoRoute::TermIoRoute(const QString &encoding, Ends ends, std::unique_ptr<ZmodemFilePicker> picker,
                         QObject *parent)
    : QObject(parent)
    , m_ends(std::move(ends))
{
    if (!isUtf8(encoding)) {
        // Standard output and standard error are separate streams: a character cut at the
        // end of one chunk of either joins the next chunk of the same stream.
        m_outDecoder = codec::makeTerminalCodec(encoding);
        m_errDecoder = codec::makeTerminalCodec(encoding);
        return;
    }
    m_outDecoder = codec::makeTerminalCodec(encoding);
    m_utf8 = std::make_unique<codec::Utf8Cleaner>();
    m_picker = picker ? std::move(picker) : std::make_unique<DecliningZmodemPicker>();
    m_multiplexer = std::make_unique<ZmodemMultiplexer>(*m_picker);
    connect(m_multiplexer.get(), &ZmodemMultiplexer::terminalOutput, this, [this](const QByteArray &bytes) {
        // UTF-8 stays UTF-8 on its way to the parser; only broken characters change.
        const QByteArray clean = m_utf8->feed(bytes);
        if (!clean.isEmpty() && m_ends.terminal)
            m_ends.terminal->write(QByteArrayView(clean));
    });
    connect(m_multiplexer.get(), &ZmodemMultiplexer::terminalText, this, [this](const QString &text) {
        if (m_ends.terminal)
            m_ends.terminal->write(QStringView(text));
    });
    connect(m_multiplexer.get(), &ZmodemMultiplexer::shellInput, this, [this](const QByteArray &bytes) {
        if (m_ends.writeToShell)
            m_ends.writeToShell(bytes);
    });
}

TermIoRoute::~TermIoRoute()
{
    // The multiplexer may still report while it goes; nothing of it must reach the ends.
    if (m_multiplexer)
        m_multiplexer->disconnect(this);
    m_multiplexer.reset();
}

QString TermIoRoute::charsetName() const
{
    return m_outDecoder ? m_outDecoder->charsetName() : QString();
}

void TermIoRoute::feedOutput(const QByteArray &chunk)
{
    if (m_multiplexer) {
        m_multiplexer->feedOutput(chunk);
        if (m_ends.broadcast)
            m_ends.broadcast->add({});
        return;
    }
    showDecoded(m_outDecoder->decode(chunk));
}

void TermIoRoute::feedError(const QByteArray &chunk)
{
    if (m_multiplexer)
        return;
    showDecoded(m_errDecoder->decode(chunk));
}

void TermIoRoute::sendInput(QByteArrayView utf8)
{
    if (m_multiplexer) {
        m_multiplexer->sendInput(utf8.toByteArray());
        return;
    }
    if (m_ends.writeToShell)
        m_ends.writeToShell(m_outDecoder->encode(QString::fromUtf8(utf8)));
}

void TermIoRoute::showDecoded(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_ends.terminal)
        m_ends.terminal->write(QStringView(text));
    if (m_ends.broadcast)
        m_ends.broadcast->add({m_ends.tabKey, text});
}

} // namespace tavrix
