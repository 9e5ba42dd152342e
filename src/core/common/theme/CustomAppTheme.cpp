#include "CustomAppTheme.h"

#include "ColorUtil.h"

namespace tavrix {

namespace {

QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

const QColor Grey(0xFF9E9E9E);

} // namespace

namespace CustomAppTheme {

AppTheme lightTheme(const QString &fontFamily)
{
    AppTheme t;
    t.dark = false;
    t.fontFamily = fontFamily;
    t.primary = QColor(0xFF2B64F6);
    t.onPrimary = Qt::white;
    t.secondary = QColor(0xFF5BD8B2);
    t.onSecondary = Qt::black;
    t.error = QColor(0xFFB00020);
    t.onError = Qt::white;
    t.surface = Qt::white;
    t.onSurface = Qt::black;
    t.background = Qt::white;
    t.onBackground = Qt::black;
    t.appBarBackground = Qt::white;
    t.appBarForeground = Qt::black;
    t.scrollThumb = adjustColorBrightness(Qt::white, 0.9);
    t.scrollTrack = withOpacity(Grey, 0.2);
    t.inputFill = Qt::white;
    t.inputBorder = adjustColorBrightness(Qt::white, 0.9);
    t.inputFocusedBorder = adjustColorBrightness(Qt::white, 0.9);
    t.inputBorderWidth = 0.5;
    t.inputFocusedBorderWidth = 2;
    t.textButton = QColor(0xFF5BD8B2);
    t.hint = Grey;
    return t;
}

AppTheme darkTheme(const QString &fontFamily)
{
    AppTheme t;
    t.dark = true;
    t.fontFamily = fontFamily;
    t.primary = QColor(0xFF2B64F6);
    t.onPrimary = Qt::black;
    t.secondary = QColor(0xFF5BD8B2);
    t.onSecondary = Qt::black;
    t.error = QColor(0xFFCF6679);
    t.onError = Qt::black;
    t.surface = QColor(0xFF121212);
    t.onSurface = Qt::white;
    t.background = QColor(0xFF141718);
    t.onBackground = Qt::white;
    t.appBarBackground = QColor(0xFF141718);
    t.appBarForeground = Qt::white;
    t.scrollThumb = adjustColorBrightness(QColor(0xFF141718), 1.8);
    t.scrollTrack = withOpacity(Grey, 0.2);
    t.inputFill = QColor(0xFF141718);
    t.inputBorder = adjustColorBrightness(QColor(0xFF141718), 1.2);
    t.inputFocusedBorder = adjustColorBrightness(QColor(0xFF141718), 1.8);
    t.inputBorderWidth = 1;
    t.inputFocusedBorderWidth = 2;
    t.textButton = QColor(0xFF5BD8B2);
    t.hint = Grey;
    return t;
}

} // namespace CustomAppTheme

QString AppTheme::styleSheet() const
{
    const QString fg = css(onBackground);
    QString s;
    s += QStringLiteral("* { font-family: \"%1\"; }\n").arg(fontFamily);
    s += QStringLiteral("QWidget { color: %1; }\n").arg(fg);
    s += QStringLiteral("QWidget#page, QDialog, QMainWindow { background: %1; }\n").arg(css(background));
    s += QStringLiteral("QToolTip { color: %1; background: %2; border: 1px solid %3; }\n")
             .arg(css(onSurface), css(surface), css(inputBorder));
    // Scroll bars: 6 thick, radius 8 (as round as 6 px allows).
    s += QStringLiteral("QScrollBar:vertical { width: 6px; background: %1; border: none; margin: 0; }\n"
                        "QScrollBar:horizontal { height: 6px; background: %1; border: none; margin: 0; }\n"
                        "QScrollBar::handle { background: %2; border-radius: 3px; min-height: 24px; min-width: 24px; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(css(scrollTrack), css(scrollThumb));
    // Input fields: filled, inset 12/10, radius 8.
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {"
                        " background: %1; border: %2px solid %3; border-radius: 8px; padding: 10px 12px; }\n"
                        "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus {"
                        " border: %4px solid %5; }\n"
                        "QLineEdit[error=\"true\"] { border: 2px solid red; }\n")
             .arg(css(inputFill))
             .arg(inputBorderWidth)
             .arg(css(inputBorder))
             .arg(inputFocusedBorderWidth)
             .arg(css(dark ? inputFocusedBorder : primary));
    // The arrow stands inside the field's rounded box: the style's own drop-down button
    // would draw a square frame over the box's right end.
    s += QStringLiteral("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                        " width: 20px; border: none; background: transparent; }\n"
                        "QComboBox::down-arrow { image: url(:/static/img/svg/arrow_down.svg); width: 12px; height: 12px; }\n");
    s += QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %3; }\n")
             .arg(css(surface), css(onSurface), css(primary));
    // Raised buttons: white on the primary colour; text buttons in the secondary colour.
    s += QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 8px 16px; }\n"
                        "QPushButton:hover { background: %2; }\n"
                        "QPushButton:disabled { background: %3; color: %4; }\n"
                        "QPushButton[flat=\"true\"] { background: transparent; color: %5; }\n")
             .arg(css(primary), css(adjustColorBrightness(primary, 1.15)), css(withOpacity(Grey, 0.4)),
                  css(withOpacity(onBackground, 0.5)), css(textButton));
    // The choice that can do harm (trusting a changed host key): red, so it never looks
    // like the safe default beside it. White on it reads at better than 4.5:1.
    s += QStringLiteral("QPushButton[danger=\"true\"] { background: #C62828; color: white; }\n"
                        "QPushButton[danger=\"true\"]:hover { background: #D63A3A; }\n");
    s += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; }\n"
                        "QMenu::item { padding: 8px 24px; }\n"
                        "QMenu::item:selected { background: %4; }\n")
             .arg(css(surface), css(onSurface), css(inputBorder), css(withOpacity(primary, 0.35)));
    return s;
}

} // namespace tavrix
