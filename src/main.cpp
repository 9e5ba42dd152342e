#include "core/common/util/ErrorLog.h"
#include "platform/pinyin/Pinyin.h"
#include "view/app/Application.h"
#include "view/app/StartUp.h"
#include "view/app/StartUpTrace.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QTimer>

int main(int argc, char *argv[])
{
    // Started from a menu, the program writes nothing but warnings to standard error: what
    // the areas tell about their course is there for whoever asks for it with
    // QT_LOGGING_RULES (for example "tavrix.*.debug=true"), which takes precedence.
    QLoggingCategory::setFilterRules(QStringLiteral("tavrix.*.debug=false\n"
                                                    "tavrix.*.info=false\n"
                                                    "default.debug=false\n"
                                                    "default.info=false"));
    // The error hooks come first, so that nothing start-up does can fail unrecorded.
    tavrix::installErrorHooks();
    tavrix::markStartUp("main");
    // Group names are sorted by their pinyin when the stored records load, after the
    // first frame; the reading table is built meanwhile, at idle priority.
    tavrix::Pinyin::prepareInBackground();
    tavrix::Application app(argc, argv);
    tavrix::Application::setApplicationName(QStringLiteral("Tavrix"));
    tavrix::Application::setOrganizationName(QStringLiteral("Tavrix"));
    tavrix::markStartUp("application made");
    tavrix::traceStartUpPaints();

    tavrix::StartUp startUp;
    QTimer::singleShot(0, &app, [&startUp] {
        QCoro::connect(startUp.run(), qApp, [&startUp](int code) {
            // Without a window of its own (another Tavrix took the request), the process
            // has nothing more to do.
            if (code != 0 || !startUp.windowUp())
                QCoreApplication::exit(code);
        });
    });
    return app.exec();
}
