#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

namespace tavrix::codec {

// The character set of one terminal: turns the server's output into text and the user's
// text into bytes for the server. Decoding is a stream: a multi-byte sequence cut at the
// end of one chunk is held and joined with the next, so a text decodes the same however
// the network splits it. Bytes that are no character of the set become U+FFFD; characters
// the set cannot hold are sent as "?". One instance belongs to one terminal; it is not
// shared between threads.
class TerminalCodec {
public:
    virtual ~TerminalCodec() = default;

    // The character set's own name ("UTF-8", "GBK", "ISO-8859-16", ...).
    virtual QString charsetName() const = 0;

    // Decodes the next chunk of the stream; an incomplete sequence at its end is kept.
    virtual QString decode(QByteArrayView chunk) = 0;

    // Ends the stream: a kept incomplete sequence becomes U+FFFD, and decoding starts
    // afresh.
    virtual QString finish() = 0;

    // Encodes a whole text (each call stands alone).
    virtual QByteArray encode(QStringView text) = 0;
};

// The terminal encodings a host can choose, in the order the host dialog offers them:
// each name is both the label shown and the value stored with the host. "utf-8" is first.
QStringList terminalEncodingNames();

// The codec for a host's encoding name; a name that is not in the list gives UTF-8.
std::unique_ptr<TerminalCodec> makeTerminalCodec(const QString &encodingName);

} // namespace tavrix::codec
