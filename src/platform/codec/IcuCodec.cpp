#include "platform/codec/IcuCodec.h"

#include "platform/codec/CodecLog.h"

#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

namespace tavrix::codec {

namespace {

constexpr char16_t Replacement = 0xFFFD;

// Every byte sequence that is no character becomes one U+FFFD. ICU's own substitution
// would write U+001A (SUB, Ctrl-Z) for some single-byte sets, a control no terminal
// should be handed in place of a broken character.
void replaceWithFffd(const void *, UConverterToUnicodeArgs *args, const char *, int32_t,
                     UConverterCallbackReason reason, UErrorCode *status)
{
    if (reason > UCNV_IRREGULAR)
        return; // reset, close and clone need nothing
    *status = U_ZERO_ERROR;
    const UChar replacement = Replacement;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// The three controls as ICU's PC tables place them, and where ASCII has them.
char16_t fromPcOrder(char16_t c)
{
    switch (c) {
    case 0x1C: return 0x1A;
    case 0x7F: return 0x1C;
    case 0x1A: return 0x7F;
    default: return c;
    }
}

char16_t toPcOrder(char16_t c)
{
    switch (c) {
    case 0x1A: return 0x1C;
    case 0x1C: return 0x7F;
    case 0x7F: return 0x1A;
    default: return c;
    }
}

// Every character the set cannot hold becomes the substitute "?". ICU's own substitution
// callback drops invisible characters (soft hyphen, zero-width joiners, variation
// selectors) instead, which would send a server less than the user typed without a trace.
void substituteEverything(const void *, UConverterFromUnicodeArgs *args, const UChar *, int32_t,
                          UChar32, UConverterCallbackReason reason, UErrorCode *status)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(args, 0, status);
}

UChar *utf16(QString &text) { return reinterpret_cast<UChar *>(text.data()); }

} // namespace

std::unique_ptr<IcuCodec> IcuCodec::open(const char *icuName, QString charsetName,
                                         Adjustments adjustments)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(icuName, &status);
    if (U_FAILURE(status) || !converter) {
        qCWarning(lcCodec) << "No ICU converter" << icuName << u_errorName(status);
        return nullptr;
    }
    // Owned at once, so that a failure below cannot leak the converter.
    std::unique_ptr<IcuCodec> codec(new IcuCodec(converter, std::move(charsetName), adjustments));

    ucnv_setToUCallBack(converter, replaceWithFffd, nullptr, nullptr, nullptr, &status);
    // ICU's default substitute for many sets is 0x1A, which a shell reads as Ctrl-Z.
    ucnv_setSubstChars(converter, "?", 1, &status);
    ucnv_setFromUCallBack(converter, substituteEverything, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        qCWarning(lcCodec) << "Cannot set up ICU converter" << icuName << u_errorName(status);
        return nullptr;
    }
    return codec;
}

IcuCodec::IcuCodec(UConverter *converter, QString charsetName, Adjustments adjustments)
    : m_converter(converter)
    , m_charsetName(std::move(charsetName))
    , m_adjustments(adjustments)
{
}

bool IcuCodec::isUndefined(char16_t c) const
{
    for (const CodeRange &range : m_adjustments.undefined) {
        if (range.contains(c))
            return true;
    }
    return false;
}

QString IcuCodec::decode(QByteArrayView chunk)
{
    return toText(chunk, false);
}

QString IcuCodec::finish()
{
    QString rest = toText({}, true);
    ucnv_resetToUnicode(m_converter.get());
    return rest;
}

QString IcuCodec::toText(QByteArrayView bytes, bool flush)
{
    static const char nothing = 0;
    const char *source = bytes.isEmpty() ? &nothing : bytes.data();
    const char *const sourceEnd = source + bytes.size();

    // One UTF-16 unit per byte is enough for every set here; the loop grows the buffer
    // for whatever ICU still holds back (a flushed sequence, a surrogate pair).
    QString text(bytes.size() + 8, Qt::Uninitialized);
    qsizetype written = 0;
    for (;;) {
        UChar *target = utf16(text) + written;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(m_converter.get(), &target, utf16(text) + text.size(), &source, sourceEnd,
                       nullptr, flush, &status);
        written = target - utf16(text);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(text.size() * 2);
            continue;
        }
        if (U_FAILURE(status)) {
            qCWarning(lcCodec) << "Decoding" << m_charsetName << "failed:" << u_errorName(status);
            ucnv_resetToUnicode(m_converter.get());
        }
        break;
    }
    text.truncate(written);

    if (!m_adjustments.undefined.empty()) {
        for (QChar &c : text) {
            if (isUndefined(c.unicode()))
                c = QChar(Replacement);
        }
    }
    if (m_adjustments.pcControlOrder) {
        for (QChar &c : text)
            c = QChar(fromPcOrder(c.unicode()));
    }
    return text;
}

QByteArray IcuCodec::encode(QStringView text)
{
    QString adjusted;
    if (!m_adjustments.undefined.empty() || m_adjustments.pcControlOrder) {
        adjusted = text.toString();
        for (QChar &c : adjusted) {
            if (isUndefined(c.unicode()))
                c = QLatin1Char('?');
            else if (m_adjustments.pcControlOrder)
                c = QChar(toPcOrder(c.unicode()));
        }
        text = adjusted;
    }

    UConverter *converter = m_converter.get();
    ucnv_resetFromUnicode(converter);
    const UChar *source = reinterpret_cast<const UChar *>(text.utf16());
    const UChar *const sourceEnd = source + text.size();
    QByteArray bytes(UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(converter)),
                     Qt::Uninitialized);
    qsizetype written = 0;
    for (;;) {
        char *target = bytes.data() + written;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(converter, &target, bytes.data() + bytes.size(), &source, sourceEnd,
                         nullptr, true, &status);
        written = target - bytes.data();
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            bytes.resize(bytes.size() * 2 + 16);
            continue;
        }
        if (U_FAILURE(status))
            qCWarning(lcCodec) << "Encoding" << m_charsetName << "failed:" << u_errorName(status);
        break;
    }
    bytes.truncate(written);
    return bytes;
}

} // namespace tavrix::codec
