/*
 * Holds the main window, the theme in force and the change signal as function-local statics, each
 * built on first use, so callers need no set-up order among them. A theme change for the whole
 * application goes through applyToApplication(), which ends in setTheme(), and that wakes the
 * widgets connected by followTheme().
 */
#include "AppContext.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

// The pictures the style sheet names (the drop-down arrow) live in this library's
// resources, which a static library has to register by hand; every program that shows a
// themed widget links this file.
static void appContextInitResources()
{
    // The macro does not work inside a namespace, hence a function at global scope.
    Q_INIT_RESOURCE(common);
}

namespace tavrix {

namespace {

QPointer<QWidget> &windowRef()
{
    // The QPointer turns null when the window is destroyed, so mainWindow() then gives null
    // instead of a dangling pointer.
    static QPointer<QWidget> window;
    return window;
}

AppTheme &themeRef()
{
    // Runs once; the dark theme is in force until setTheme() replaces it.
    static AppTheme theme = [] {
        appContextInitResources();
        return CustomAppTheme::darkTheme();
    }();
    return theme;
}

} // namespace

void AppContext::setMainWindow(QWidget *window) { windowRef() = window; }
QWidget *AppContext::mainWindow() { return windowRef().data(); }
const AppTheme &AppContext::theme() { return themeRef(); }
void AppContext::setTheme(const AppTheme &theme)
{
    // Stored before the notice goes out, because listeners read theme() again when they hear it.
    themeRef() = theme;
    themeChanged().notify();
}

void AppContext::applyToApplication(const AppTheme &theme)
{
    // Starting from the current font keeps its size and weight; only the family changes.
    QFont font = QApplication::font();
    font.setFamily(theme.fontFamily);
    QApplication::setFont(font);
    QPalette palette;
    palette.setColor(QPalette::Window, theme.background);
    palette.setColor(QPalette::WindowText, theme.onBackground);
    palette.setColor(QPalette::Base, theme.inputFill);
    palette.setColor(QPalette::AlternateBase, theme.surface);
    palette.setColor(QPalette::Text, theme.onSurface);
    palette.setColor(QPalette::Button, theme.surface);
    palette.setColor(QPalette::ButtonText, theme.onSurface);
    palette.setColor(QPalette::ToolTipBase, theme.surface);
    palette.setColor(QPalette::ToolTipText, theme.onSurface);
    palette.setColor(QPalette::Highlight, theme.primary);
    palette.setColor(QPalette::HighlightedText, theme.onPrimary);
    palette.setColor(QPalette::PlaceholderText, theme.hint);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(theme.styleSheet());
    setTheme(theme);
}

ObservableBase &AppContext::themeChanged()
{
    static ObservableBase changed;
    return changed;
}

} // namespace tavrix
