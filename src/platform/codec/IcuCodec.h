#pragma once

#include "platform/codec/TerminalCodec.h"

#include <unicode/ucnv.h>

#include <memory>
#include <span>

namespace tavrix::codec {

// A run of code points, both ends included.
struct IcuCodeRange {
    char16_t first;
    char16_t last;
    bool contains(char16_t c) const { return c >= first && c <= last; }
};

// Where ICU's table for a set differs from the set as the rest of the system (glibc's
// iconv, the servers' locales) knows it, in ways that matter to a terminal.
struct IcuAdjustments {
    // Characters ICU's table gives but the set does not define: Windows code pages
    // leave a few bytes of 0x80-0x9F undefined, which ICU maps to the C1 controls an
    // emulator could act on; the user-defined areas of GBK and Big5 become private-use
    // characters in ICU and nothing elsewhere. Decoded, they are no character (U+FFFD);
    // encoded, they are "?".
    std::span<const IcuCodeRange> undefined;
    // ICU's IBM PC tables exchange 0x1A, 0x1C and 0x7F (SUB, FS, DEL); a terminal
    // needs the ASCII controls where ASCII has them.
    bool pcControlOrder = false;
};

// A terminal codec over one ICU converter. ICU's converter keeps an incomplete sequence
// between calls, which is what makes it a stream decoder. Where ICU's table for a set
// differs from the set's usual table in ways that matter to a terminal, adjustments put it
// right around the converter.
class IcuCodec final : public TerminalCodec {
public:
    using CodeRange = IcuCodeRange;
    using Adjustments = IcuAdjustments;

    // Nothing when ICU has no converter of that name.
    static std::unique_ptr<IcuCodec> open(const char *icuName, QString charsetName,
                                          Adjustments adjustments = {});

    QString charsetName() const override { return m_charsetName; }
    QString decode(QByteArrayView chunk) override;
    QString finish() override;
    QByteArray encode(QStringView text) override;

private:
    struct Closer {
        void operator()(UConverter *converter) const { ucnv_close(converter); }
    };

    IcuCodec(UConverter *converter, QString charsetName, Adjustments adjustments);
    QString toText(QByteArrayView bytes, bool flush);
    bool isUndefined(char16_t c) const;

    std::unique_ptr<UConverter, Closer> m_converter;
    QString m_charsetName;
    Adjustments m_adjustments;
};

} // namespace tavrix::codec
