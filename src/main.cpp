#include "core/common/util/ErrorLog.h"
#include "platform/pinyin/Pinyin.h"
#include "view/app/Application.h"
#include "view/app/StartUp.h"

#include <QCoroTask>
#include <QTimer>

int main(int argc, char *argv[])
{
    // The error hooks come first, so that nothing start-up does can fail unrecorded.
    tavrix::installErrorHooks();
    // Group names are sorted by their pinyin while the stored records load.
    tavrix::Pinyin::prepareInBackground();
    tavrix::Application app(argc, argv);
    tavrix::Application::setApplicationName(QStringLiteral("Tavrix"));
    tavrix::Application::setOrganizationName(QStringLiteral("Tavrix"));

    tavrix::StartUp startUp;
    QTimer::singleShot(0, &app, [&startUp] {
        QCoro::connect(startUp.run(), qApp, [](int code) {
            if (code != 0)
                QCoreApplication::exit(code);
        });
    });
    return app.exec();
}
