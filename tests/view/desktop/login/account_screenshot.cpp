// Renders the login page and the user-info dialog into PNG files for a look by eye:
//   account_screenshot OUTPUT_FOLDER [light]
#include "view/desktop/ScreenshotSupport.h"
#include "core/logic/LogicTestFixture.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/http/HttpService.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/login/LoginPage.h"
#include "view/desktop/login/AccountField.h"
#include "view/desktop/login/MoreSheet.h"
#include "view/desktop/login/screens/Register.h"
#include "view/desktop/login/screens/UpdateEmail.h"
#include "view/desktop/login/screens/UpdatePwd.h"
#include "peers/HttpStandIn.h"
#include "view/desktop/user/components/UserInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace tavrix;
using namespace tavrix::test;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ScreenshotRun run(app, argc, argv);
    // A reference into run, which therefore has to live as long as pictures are written.
    const QString &out = run.out;
    const bool light = run.light;
    // Keeps the two themes apart in one folder: the login page becomes login.png or
    // login-light.png.
    const QString suffix = light ? QStringLiteral("-light") : QString();
    // A stand-in on this machine, so that a code button can be shown counting.
    HttpStandIn standIn;
    if (!standIn.start())
        return 1;
    standIn.accountServer();
    // The address is in place before makeHttpService() is called further down.
    qputenv("TAVRIX_SERVER_URL", standIn.baseUrl().toUtf8());

    if (!LogicTestFixture::prepareProcess())
        return 1;
    LogicTestFixture fixture;
    if (!fixture.start())
        return 1;

    makeHttpService();
    LoginPage::registerRoute();
    // Registered before the IndexPage is built, because that starts on "/hosts" and would
    // otherwise look for a maker too early.
    IndexPage::registerRoute(QStringLiteral("/hosts"), [] { return makePlaceholderPage(QStringLiteral("主机列表")); });

    QWidget window;
    window.setObjectName(QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(1300, 800);
    AppContext::setMainWindow(&window);
    auto *menu = new QLabel(QStringLiteral("  Tavrix"));
    auto *index = new IndexPage(menu, &window);
    // No layout holds the index page in the window, so it is given the window's size by hand.
    index->resize(window.size());
    window.show();

    auto indexLogic = ServiceContainer::instance().ensure<IndexLogic>();
    indexLogic->navigate(QStringLiteral("/login"));
    shoot(&window, out + QStringLiteral("/login") + suffix + QStringLiteral(".png"));

    // The cast gives null unless the login page is showing, so the navigation above has to come
    // first.
    auto *login = qobject_cast<LoginPage *>(index->currentPage());
    login->findChild<QCheckBox *>(QStringLiteral("agreementBox"))->setChecked(true);
    // Nothing has been typed, so the click brings out the messages for empty fields. The agreement
    // is ticked first to keep it from being what stops the form.
    login->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
    shoot(&window, out + QStringLiteral("/login-checks") + suffix + QStringLiteral(".png"));

    login->openMoreSheet();
    shoot(&window, out + QStringLiteral("/login-more") + suffix + QStringLiteral(".png"));
    // Closed before the next click, so that the sheet does not cover the register picture.
    login->moreSheet()->closeSheet();
    login->findChild<QPushButton *>(QStringLiteral("registerButton"))->click();
    shoot(&window, out + QStringLiteral("/login-register") + suffix + QStringLiteral(".png"));
    auto *reg = qobject_cast<Register *>(login->topScreen());
    // Only two of the fields are filled, so one picture shows entries and messages side by side.
    reg->findChild<AccountField *>(QStringLiteral("userNameField"))->edit()->setText(QStringLiteral("wang"));
    reg->findChild<AccountField *>(QStringLiteral("pwdField"))->edit()->setText(QStringLiteral("a"));
    reg->findChild<QPushButton *>(QStringLiteral("submitRegisterButton"))->click();
    shoot(&window, out + QStringLiteral("/login-register-checks") + suffix + QStringLiteral(".png"));
    // Takes the register screen off again, so the next push starts from the bare login page.
    reg->findChild<QPushButton *>(QStringLiteral("backToLoginButton"))->click();

    login->push(new UpdatePwd);
    auto *pwd = login->topScreen();
    pwd->findChild<AccountField *>(QStringLiteral("emailField"))->edit()->setText(QStringLiteral("li@127.0.0.1"));
    pwd->findChild<QPushButton *>(QStringLiteral("codeButton"))->click();
    // Real time for the reply to come in and the countdown to move on before the picture is taken.
    settle(2500);
    shoot(&window, out + QStringLiteral("/login-updatepwd") + suffix + QStringLiteral(".png"));
    pwd->findChild<QPushButton *>(QStringLiteral("backToLoginButton"))->click();

    login->push(new UpdateEmail);
    auto *mail = login->topScreen();
    mail->findChild<AccountField *>(QStringLiteral("emailField"))->edit()->setText(QStringLiteral("li@127.0.0.1"));
    mail->findChild<QPushButton *>(QStringLiteral("codeButton"))->click();
    shoot(&window, out + QStringLiteral("/login-updateemail") + suffix + QStringLiteral(".png"));
    mail->findChild<QPushButton *>(QStringLiteral("backToLoginButton"))->click();
    // The account screens are done, and what follows needs no server address.
    qunsetenv("TAVRIX_SERVER_URL");

    // The user is put straight into the user service instead of signing in. waitFor() blocks until
    // addUser() has finished, so the dialog opened below finds the user there.
    auto user = std::make_shared<UserModel>();
    user->id = QStringLiteral("1001");
    user->name = QStringLiteral("赵六");
    user->email = QStringLiteral("zhao@127.0.0.1");
    user->token = QStringLiteral("t");
    (void)QCoro::waitFor(ServiceContainer::instance().ensure<UserServiceLogic>()->addUser(user));
    indexLogic->navigate(QStringLiteral("/hosts"));
    // Lets the page change settle before the dialog is opened over it.
    settle();
    UserInfo::open();
    shoot(&window, out + QStringLiteral("/userinfo") + suffix + QStringLiteral(".png"));
    return 0;
}
