#include "SafeText.h"

namespace tavrix {

bool isUnsafeForLine(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
        || c == 0x200E || c == 0x200F || c == 0x061C;
}

QString safeLine(const QString &text)
{
    qsizetype first = 0;
    while (first < text.size() && !isUnsafeForLine(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text; // the common case: nothing to replace, no copy
    QString shown;
    shown.reserve(text.size() + 8);
    shown.append(QStringView(text).left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Plain ASCII, not the Control Pictures: the fonts in use here draw those as empty
        // boxes, which would hide again what the stand-in is meant to show.
        if (!isUnsafeForLine(c))
            shown.append(QChar(c));
        else
            shown.append(QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    }
    return shown;
}

} // namespace tavrix
