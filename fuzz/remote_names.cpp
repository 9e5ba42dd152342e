// Feeds arbitrary bytes as a server's file name: read as a wire text they must come back
// byte for byte, and the form shown (by one of the host encodings, picked by the first
// byte) must be whole text, with no byte of the name left in it as a raw stand-in.
#include "platform/codec/TerminalCodec.h"
#include "platform/codec/WireText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace WireText = tavrix::codec::WireText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QStringList encodings = tavrix::codec::terminalEncodingNames();
    const QString encoding = encodings.at(data[0] % encodings.size());
    const QByteArray name(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString text = WireText::fromBytes(name);
    if (WireText::toBytes(text) != name)
        std::abort();
    // A path made of it and typed text keeps both parts' bytes.
    const QString path = QStringLiteral("/srv/") + text;
    if (WireText::toBytes(path) != QByteArray("/srv/") + name)
        std::abort();
    const QString shown = WireText::shown(text, encoding);
    if (WireText::holdsRawBytes(shown))
        std::abort();
    return 0;
}
