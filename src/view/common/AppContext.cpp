#include "AppContext.h"

namespace tavrix {

namespace {

QPointer<QWidget> &windowRef()
{
    static QPointer<QWidget> window;
    return window;
}

AppTheme &themeRef()
{
    static AppTheme theme = CustomAppTheme::darkTheme();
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
