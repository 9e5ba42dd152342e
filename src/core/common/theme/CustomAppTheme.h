#pragma once

#include <QColor>
#include <QString>

namespace tavrix {

// The colours of one theme and the style sheet built from them. Screens read the colours
// for their own painting; the app root applies the style sheet to the whole application.
struct AppTheme {
    bool dark = true;
    QString fontFamily;
    QColor primary, onPrimary, secondary, onSecondary, error, onError;
    QColor surface, onSurface, background, onBackground;
    QColor appBarBackground, appBarForeground;
    QColor scrollThumb, scrollTrack;
    QColor inputFill, inputBorder, inputFocusedBorder;
    qreal inputBorderWidth = 0, inputFocusedBorderWidth = 2;
    QColor textButton;
    QColor hint;

    // One style sheet for the whole application in this theme.
    QString styleSheet() const;
};

namespace CustomAppTheme {

inline const QString DefaultFontFamily = QStringLiteral("Noto Sans CJK SC");

AppTheme lightTheme(const QString &fontFamily = DefaultFontFamily);
AppTheme darkTheme(const QString &fontFamily = DefaultFontFamily);

} // namespace CustomAppTheme
} // namespace tavrix
