// The whole program, driven from inside: once the window is up it quits through the close
// confirmation as a user would. Every toast is printed to the console as "toast: <title>",
// so the test that starts it sees what the user was told. Exits with the program's own
// exit code; 5 when the confirmation never showed.
#include "view/app/QuitConfirmation.h"
#include "core/common/util/Toast.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"

#include <QCoroTask>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

bool quitThroughTheConfirmation(tavrix::StartUp &startUp)
{
    QWidget *home = startUp.app()->homePage();
    // Let the start-up requests (the account refresh) settle first.
    QTest::qWait(500);
    return tavrix::test::closeThroughConfirmation(home);
}

} // namespace

int main(int argc, char *argv[])
{
    tavrix::Application app(argc, argv);
    tavrix::Application::setApplicationName(QStringLiteral("Tavrix"));
    tavrix::Application::setOrganizationName(QStringLiteral("Tavrix"));
    QObject::connect(&tavrix::ToastBus::instance(), &tavrix::ToastBus::toastRequested, &app,
                     [](const QString &title) {
                         std::fprintf(stdout, "toast: %s\n", title.toUtf8().constData());
                         std::fflush(stdout);
                     });
    tavrix::StartUp startUp;
    startUp.setMessenger([](const QString &text) { qWarning().noquote() << text; });
    QTimer::singleShot(0, &app, [&] {
        QCoro::connect(startUp.run(), qApp, [&](int code) {
            if (code != 0)
                QCoreApplication::exit(code);
            else if (!quitThroughTheConfirmation(startUp))
                QCoreApplication::exit(5);
        });
    });
    return app.exec();
}
