#pragma once

#include "platform/codec/TerminalCodec.h"

namespace tavrix::codec {

// ISO 8859-16 (South-Eastern European Latin), which ICU 72 does not carry. One byte is one
// character, so the stream needs no state.
class Iso885916Codec final : public TerminalCodec {
public:
    QString charsetName() const override;
    QString decode(QByteArrayView chunk) override;
    QString finish() override { return {}; }
    QByteArray encode(QStringView text) override;
};

} // namespace tavrix::codec
