#include "view/desktop/term/widgets/TerminalTheme.h"

#include "core/common/theme/CustomAppTheme.h"

#include <cmath>

namespace tavrix {

TerminalTheme TerminalTheme::standard(bool dark)
{
    TerminalTheme theme;
    theme.cursor = QColor(174, 175, 173, 170);
    theme.selection = dark ? QColor(0x26, 0x4F, 0x78) : QColor(0xAD, 0xD6, 0xFF);
    theme.selectionForeground = dark ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x00, 0x00, 0x00);
    theme.foreground = dark ? QColor(255, 255, 255, 204) : QColor(0, 0, 0, 222);
    // The page behind the terminal: the app theme's scaffold background.
    theme.background = dark ? CustomAppTheme::darkTheme().background : CustomAppTheme::lightTheme().background;
    theme.ansi = {
        QColor(0, 0, 0),
        QColor(205, 49, 49),
        QColor(13, 188, 121),
        QColor(229, 229, 16),
        QColor(36, 114, 200),
        QColor(188, 63, 188),
        QColor(17, 168, 205),
        QColor(229, 229, 229),
        QColor(102, 102, 102),
        QColor(241, 76, 76),
        QColor(35, 209, 139),
        QColor(245, 245, 67),
        QColor(59, 142, 234),
        QColor(214, 112, 214),
        QColor(41, 184, 219),
        QColor(255, 255, 255),
    };
    theme.searchHitBackground = QColor(255, 255, 43);
    theme.searchHitBackgroundCurrent = QColor(49, 255, 38);
    theme.searchHitForeground = QColor(0, 0, 0);
    return theme;
}

QColor TerminalTheme::resolve(TerminalColor color, bool foregroundRole) const
{
    switch (color.kind()) {
    case TerminalColor::Kind::Default:
        return foregroundRole ? foreground : background;
    case TerminalColor::Kind::Rgb:
        return QColor::fromRgb(color.rgbValue());
    case TerminalColor::Kind::Indexed:
        break;
    }
    const int index = color.index();
    if (index < 16)
        return ansi[size_t(index)];
    if (index < 232) {
        static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        return QColor(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]);
    }
    const int grey = 8 + 10 * (index - 232);
    return QColor(grey, grey, grey);
}

QStringList TerminalTextStyle::defaultFallbackFamilies()
{
    return {
        QStringLiteral("Menlo"),
        QStringLiteral("Monaco"),
        QStringLiteral("Consolas"),
        QStringLiteral("Liberation Mono"),
        QStringLiteral("Courier New"),
        QStringLiteral("Noto Sans Mono CJK SC"),
        QStringLiteral("Noto Sans Mono CJK TC"),
        QStringLiteral("Noto Sans Mono CJK KR"),
        QStringLiteral("Noto Sans Mono CJK JP"),
        QStringLiteral("Noto Sans Mono CJK HK"),
        QStringLiteral("Noto Color Emoji"),
        QStringLiteral("Noto Sans Symbols"),
        QStringLiteral("monospace"),
        QStringLiteral("sans-serif"),
    };
}

QFont TerminalTextStyle::font() const
{
    QStringList families;
    if (!fontFamily.isEmpty())
        families.append(fontFamily);
    families.append(fallbackFamilies);
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setKerning(false);
    font.setPixelSize(std::max(1, int(std::lround(fontSize))));
    return font;
}

} // namespace tavrix
