#include "AppContext.h"

// The pictures the style sheet names (the drop-down arrow) live in this library's
// resources, which a static library has to register by hand; every program that shows a
// themed widget links this file.
static void appContextInitResources()
{
    Q_INIT_RESOURCE(common);
}

namespace tavrix {

namespace {

QPointer<QWidget> &windowRef()
{
    static QPointer<QWidget> window;
    return window;
}

AppTheme &themeRef()
{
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
    themeRef() = theme;
    themeChanged().notify();
}

ObservableBase &AppContext::themeChanged()
{
    static ObservableBase changed;
    return changed;
}

} // namespace tavrix
