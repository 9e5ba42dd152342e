#pragma once

#include "platform/codec/TerminalCodec.h"

#include <unicode/ucnv.h>

#include <memory>

namespace tavrix::codec {

// A terminal codec over one ICU converter. ICU's converter keeps an incomplete sequence
// between calls, which is what makes it a stream decoder. Where ICU's table for a set
// differs from the set's usual table in ways that matter to a terminal, a quirk puts it
// right around the converter.
class IcuCodec final : public TerminalCodec {
public:
    enum class Quirk {
        None,
        // Windows code pages leave a few bytes of 0x80-0x9F undefined; ICU maps them to
        // the C1 controls of the same value, which an emulator could act on. They are
        // treated as no character, as the code pages define them.
        UndefinedC1,
        // ICU's IBM PC tables exchange 0x1A, 0x1C and 0x7F (SUB, FS, DEL); a terminal
        // needs the ASCII controls where ASCII has them.
        PcControlOrder,
    };

    // Nothing when ICU has no converter of that name.
    static std::unique_ptr<IcuCodec> open(const char *icuName, QString charsetName,
                                          Quirk quirk = Quirk::None);

    QString charsetName() const override { return m_charsetName; }
    QString decode(QByteArrayView chunk) override;
    QString finish() override;
    QByteArray encode(QStringView text) override;

private:
    struct Closer {
        void operator()(UConverter *converter) const { ucnv_close(converter); }
    };

    IcuCodec(UConverter *converter, QString charsetName, Quirk quirk);
    QString toText(QByteArrayView bytes, bool flush);

    std::unique_ptr<UConverter, Closer> m_converter;
    QString m_charsetName;
    Quirk m_quirk;
};

} // namespace tavrix::codec
