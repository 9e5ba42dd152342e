// Renders the login page and the user-info dialog into PNG files for a look by eye:
//   account_screenshot OUTPUT_FOLDER [light]
#include "view/desktop/ScreenshotSupport.h"
#include "core/logic/LogicTestFixture.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/login/LoginPage.h"
#include "view/desktop/login/MoreSheet.h"
#include "view/desktop/user/components/UserInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace tavrix;
using namespace tavrix::test;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ScreenshotRun run(app, argc, argv);
    const QString &out = run.out;
    const bool light = run.light;
    const QString suffix = light ? QStringLiteral("-light") : QString();
    qunsetenv("TAVRIX_SERVER_URL");


    if (!LogicTestFixture::prepareProcess())
        return 1;
    LogicTestFixture fixture;
    if (!fixture.start())
        return 1;

    LoginPage::registerRoute();
    IndexPage::registerRoute(QStringLiteral("/hosts"), [] { return makePlaceholderPage(QStringLiteral("主机列表")); });

    QWidget window;
    window.setObjectName(QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(1300, 800);
    AppContext::setMainWindow(&window);
    auto *menu = new QLabel(QStringLiteral("  Tavrix"));
    auto *index = new IndexPage(menu, &window);
    index->resize(window.size());
    window.show();

    auto indexLogic = ServiceContainer::instance().ensure<IndexLogic>();
    indexLogic->navigate(QStringLiteral("/login"));
    shoot(&window, out + QStringLiteral("/login") + suffix + QStringLiteral(".png"));

    auto *login = qobject_cast<LoginPage *>(index->currentPage());
    login->findChild<QCheckBox *>(QStringLiteral("agreementBox"))->setChecked(true);
    login->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
    shoot(&window, out + QStringLiteral("/login-checks") + suffix + QStringLiteral(".png"));

    login->openMoreSheet();
    shoot(&window, out + QStringLiteral("/login-more") + suffix + QStringLiteral(".png"));
    login->moreSheet()->closeSheet();
    login->findChild<QPushButton *>(QStringLiteral("registerButton"))->click();
    shoot(&window, out + QStringLiteral("/login-register") + suffix + QStringLiteral(".png"));

    auto user = std::make_shared<UserModel>();
    user->id = QStringLiteral("1001");
    user->name = QStringLiteral("赵六");
    user->email = QStringLiteral("zhao@127.0.0.1");
    user->token = QStringLiteral("t");
    (void)QCoro::waitFor(ServiceContainer::instance().ensure<UserServiceLogic>()->addUser(user));
    indexLogic->navigate(QStringLiteral("/hosts"));
    settle();
    UserInfo::open();
    shoot(&window, out + QStringLiteral("/userinfo") + suffix + QStringLiteral(".png"));
    return 0;
}
