#include "Application.h"

#include "core/common/util/ErrorLog.h"

#include <QFile>
#include <QIcon>

#include <exception>

namespace tavrix {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // The desktop entry the program is installed with ("tavrix.desktop"): task bars and
    // window switchers match the window to it, and a Wayland compositor takes it as the
    // window's app id. The entry's StartupWMClass is the X11 class, the application name.
    setDesktopFileName(QStringLiteral("tavrix"));
    // The installed icon, on its own tile: it reads on light and dark task bars alike. It
    // is a resource of the program; the test programs, which build the window without the
    // program's resources, go without it.
    const QString icon = QStringLiteral(":/icons/tavrix.svg");
    if (QFile::exists(icon))
        setWindowIcon(QIcon(icon));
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
