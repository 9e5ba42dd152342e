#pragma once

#include "platform/terminal/TerminalTypes.h"

#include <QColor>
#include <QFont>
#include <QStringList>

#include <array>

namespace tavrix {

// The colours a terminal view paints with. The sixteen ANSI colours come first in the
// 256-colour palette; the rest of it is the usual colour cube and grey ramp.
struct TerminalTheme {
    QColor cursor;
    // Selected cells are painted in these two instead of their own colours, so selected
    // text stays as readable as any (contrast at least 4.5:1 in both modes).
    QColor selection;
    QColor selectionForeground;
    QColor foreground;
    QColor background;
    std::array<QColor, 16> ansi;
    QColor searchHitBackground;
    QColor searchHitBackgroundCurrent;
    QColor searchHitForeground;

    // The program's terminal colours; only foreground and background follow the mode.
    static TerminalTheme standard(bool dark);

    // A cell colour as painted; the default colours resolve to foreground or background.
    QColor resolve(TerminalColor color, bool foregroundRole) const;
};

// Font of the terminal text. An empty family leaves the choice to the fallback list.
struct TerminalTextStyle {
    qreal fontSize = 16;    // logical pixels
    qreal lineHeight = 1.2; // times the font size
    QString fontFamily;
    QStringList fallbackFamilies = defaultFallbackFamilies();

    static QStringList defaultFallbackFamilies();
    QFont font() const;
};

} // namespace tavrix
