#include "core/common/const/Encodings.h"

#include "platform/codec/TerminalCodec.h"

namespace tavrix {

const QStringList &encodings()
{
    static const QStringList names = codec::terminalEncodingNames();
    return names;
}

} // namespace tavrix
