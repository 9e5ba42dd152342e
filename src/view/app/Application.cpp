#include "Application.h"

#include "core/common/util/ErrorLog.h"

#include <exception>

namespace tavrix {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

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
