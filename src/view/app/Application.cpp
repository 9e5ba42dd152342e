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
        const QString text = QString::fromLocal8Bit(e.what());
        const QString trace = currentStackTrace();
        qInfo().noquote() << UncaughtErrorLabel + QStringLiteral(" Error: ") + text;
        qInfo().noquote() << QStringLiteral("StackTrace: ") + trace;
        reportUncaughtError(UncaughtErrorLabel, text, trace);
    } catch (...) {
        const QString text = QStringLiteral("unknown exception");
        const QString trace = currentStackTrace();
        qInfo().noquote() << UncaughtErrorLabel + QStringLiteral(" Error: ") + text;
        reportUncaughtError(UncaughtErrorLabel, text, trace);
    }
    return false;
}

} // namespace tavrix
