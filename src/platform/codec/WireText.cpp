#include "platform/codec/WireText.h"

#include "platform/codec/TerminalCodec.h"

namespace tavrix::codec::WireText {

namespace {

constexpr char16_t RawBase = 0xDC00;

bool isRawByte(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

// The length of the well-formed UTF-8 sequence at the start of data, 0 when it is not one:
// overlong forms, surrogates, code points above U+10FFFF and cut sequences are not.
int sequenceLength(const unsigned char *data, qsizetype size, char32_t &codePoint)
{
    const unsigned char lead = data[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (size < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = data[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return length;
}

bool isUtf8(QStringView segment)
{
    return !holdsRawBytes(segment);
}

QString escaped(QStringView segment)
{
    QString out;
    out.reserve(segment.size() + 8);
    for (const QChar c : segment) {
        if (isRawByte(c.unicode()))
            out += QStringLiteral("<0x") + QString::number(c.unicode() - RawBase, 16).toUpper() + u'>';
        else
            out += c;
    }
    return out;
}

QString shownSegment(QStringView segment, TerminalCodec *codec)
{
    if (isUtf8(segment))
        return segment.toString();
    if (codec) {
        const QByteArray bytes = toBytes(segment);
        QString decoded = codec->decode(bytes);
        decoded += codec->finish();
        // ICU makes every byte that is no character of the set U+FFFD (the terminal's
        // codec also what the set leaves undefined); the bytes held none, since they are
        // not UTF-8 and so cannot spell U+FFFD.
        if (!decoded.contains(QChar(0xFFFD)))
            return decoded;
    }
    return escaped(segment);
}

} // namespace

QString fromBytes(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        char32_t codePoint = 0;
        const int length = sequenceLength(data + i, size - i, codePoint);
        if (length == 0) {
            text += QChar(char16_t(RawBase + data[i]));
            ++i;
            continue;
        }
        if (codePoint < 0x10000) {
            text += QChar(char16_t(codePoint));
        } else {
            text += QChar(QChar::highSurrogate(codePoint));
            text += QChar(QChar::lowSurrogate(codePoint));
        }
        i += length;
    }
    return text;
}

QByteArray toBytes(QStringView text)
{
    if (!holdsRawBytes(text))
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size() * 3);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i; // a pair: a character beyond the BMP, its low half is no raw byte
            continue;
        }
        if (!isRawByte(c))
            continue;
        bytes += text.mid(runStart, i - runStart).toUtf8();
        bytes += char(c - RawBase);
        runStart = i + 1;
    }
    bytes += text.mid(runStart).toUtf8();
    return bytes;
}

bool holdsRawBytes(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (isRawByte(c))
            return true;
    }
    return false;
}

QString shown(QStringView text, const QString &encodingName)
{
    if (!holdsRawBytes(text))
        return text.toString();
    std::unique_ptr<TerminalCodec> codec = makeTerminalCodec(encodingName);
    if (codec && codec->charsetName() == QLatin1String("UTF-8"))
        codec.reset();
    QString out;
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = text.indexOf(u'/', start);
        const QStringView segment = text.mid(start, slash < 0 ? text.size() - start : slash - start);
        out += shownSegment(segment, codec.get());
        if (slash < 0)
            break;
        out += u'/';
        start = slash + 1;
    }
    return out;
}

} // namespace tavrix::codec::WireText
