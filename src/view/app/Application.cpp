#include "Application.h"

#include "core/common/util/ErrorLog.h"

#include <QIcon>

#include <exception>

namespace tavrix {

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    // The desktop entry the program is installed with ("tavrix.desktop"): task bars and
    // window switchers match the window to it, and a Wayland compositor takes it as the
    // window's app id. The entry's StartupWMClass is the X11 class, the application name.
    setDesktopFileName(QStringLiteral("tavrix"));
    // The light-stroked logo: task bars, docks and window switchers mostly draw on dark.
    setWindowIcon(QIcon(QStringLiteral(":/static/img/svg/logo_white.svg")));
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportUncaughtException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportUncaughtException(QStringLiteral("unknown exception"));
    }
    return false;
}

} // namespace tavrix
