// Renders the real program without an account server (or, given a URL, with the one
// there) at the screens that need one: the cloud restore dialog, the command market and
// an AI question. PNG files for a look by eye:
//   xvfb-run isolated-run no_server_screenshot OUTPUT_FOLDER
#include "core/common/theme/MainThemeModel.h"
#include "core/logic/index/IndexLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/ai/AiPage.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/hosts/CloudDownload.h"
#include "view/desktop/menu/MenuPage.h"

#include <QCoroTask>
#include <QTest>

#include <cstdio>

using namespace tavrix;

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    StartUp startUp;
    if (QCoro::waitFor(startUp.run()) != 0)
        return 1;
    QWidget *window = startUp.app()->homePage()->window();
    QTest::qWait(1500);

    // In both themes: without a server there is nothing to reset either.
    for (const bool light : {false, true}) {
        mainThemeModel().set(light ? 2 : 1);
        CloudDownload::open();
        QTest::qWait(1500);
        window->grab().save(out + (light ? QStringLiteral("/no-server-cloud-light.png") : QStringLiteral("/no-server-cloud.png")));
        for (BlurredDialog *dialog : window->findChildren<BlurredDialog *>())
            dialog->closeDialog();
        QTest::qWait(800);
    }
    mainThemeModel().set(1);

    ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/command_market"));
    QTest::qWait(2000);
    window->grab().save(out + QStringLiteral("/no-server-market.png"));

    if (MenuPage *menu = window->findChild<MenuPage *>()) {
        menu->showAi();
        QTest::qWait(1500);
        if (AiPage *chat = window->findChild<AiPage *>())
            chat->sendMessage(QStringLiteral("磁盘满了怎么办"));
        QTest::qWait(2500);
    }
    window->grab().save(out + QStringLiteral("/no-server-ai.png"));
    std::fprintf(stderr, "wrote %s\n", qPrintable(out));
    return 0;
}
