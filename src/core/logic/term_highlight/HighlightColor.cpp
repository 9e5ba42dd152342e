#include "HighlightColor.h"

namespace tavrix {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::optional<quint32> parseHighlightColor(QStringView text)
{
    if (text.startsWith(u'#'))
        text = text.mid(1);
    const qsizetype size = text.size();
    if (size != 3 && size != 6 && size != 8)
        return std::nullopt;
    quint32 value = 0;
    for (const QChar c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = (value << (size == 3 ? 8 : 4)) | quint32(size == 3 ? digit * 0x11 : digit);
    }
    if (size != 8)
        value |= 0xFF000000u;
    return value;
}

} // namespace tavrix
