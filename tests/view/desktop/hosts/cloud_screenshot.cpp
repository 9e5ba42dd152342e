// Renders the cloud restore dialog and the sync password dialogs into PNG files:
//   cloud_screenshot OUTPUT_FOLDER [light]
#include "view/desktop/ScreenshotSupport.h"
#include "view/desktop/ScreenshotServices.h"
#include "core/logic/LogicTestFixture.h"
#include "core/http/HttpService.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/common/ToastHost.h"
#include "view/desktop/hosts/CloudDownload.h"
#include "view/desktop/hosts/HostsPage.h"
#include "view/desktop/hosts/SyncPasswordDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace tavrix;
using namespace tavrix::test;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ScreenshotRun run(app, argc, argv);
    run.applyPalette(app);
    const QString &out = run.out;
    ScreenshotServices services;
    if (!services.start())
        return 1;
    LogicTestFixture &fixture = services.fixture;
    HttpStandIn &server = services.server;
    AccountServer &account = server.accountServer();
    qputenv("TAVRIX_SERVER_URL", server.baseUrl().toUtf8());
    const qint64 id = account.addAccount("cloud", "pw", "cloud@127.0.0.1");
    {
        auto user = std::make_shared<UserModel>();
        user->id = QString::number(id);
        user->name = QStringLiteral("cloud");
        user->token = account.signIn(id);
        auto users = std::make_shared<UserServiceLogic>();
        (void)QCoro::waitFor(users->addUser(user));
    }
    fixture.restart();

    QWidget window;
    window.setObjectName(QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(1300, 800);
    AppContext::setMainWindow(&window);
    ToastHost toasts(&window);
    window.show();
    HttpService::setSyncPasswordPrompt(&sync_password::ask);
    makeHttpService();
    auto *page = new HostsPage(&window);
    page->resize(window.size());
    page->show();
    settle(800);

    // No backups yet.
    CloudDownload::open();
    shoot(&window, out + QStringLiteral("/cloud_empty.png"));
    BlurredDialog::closeFor(window.findChild<CloudDownload *>());
    settle(300);

    account.addBackup(id, QStringLiteral("TVX2"),
                      QStringLiteral(R"({"hosts":3,"commands":0,"certificates":1,"groups":2,"commandGroups":0,)"
                                     R"("notes":12,"noteGroups":1,"forwards":0,"size":0})"));
    account.addBackup(id, QStringLiteral("TVX2"),
                      QStringLiteral(R"({"hosts":128,"commands":46,"certificates":4,"groups":9,"commandGroups":5,)"
                                     R"("notes":231,"noteGroups":7,"forwards":12,"size":1536})"));
    account.addBackup(id, QStringLiteral("TVX2"), QStringLiteral("not a summary"));
    auto *dialog = CloudDownload::open();
    shoot(&window, out + QStringLiteral("/cloud_backups.png"));
    dialog->resetButton()->click();
    shoot(&window, out + QStringLiteral("/cloud_reset_notice.png"));
    for (auto *d : window.findChildren<BlurredDialog *>())
        d->closeDialog();
    settle(300);

    // The first sync asks for the password: the notice, then the dialog.
    auto config = ServiceContainer::instance().find<ConfigServiceLogic>();
    QCoro::connect(httpService()->checkSynPwd(), &app, [](const QString &) {});
    shoot(&window, out + QStringLiteral("/sync_password_notice.png"));
    window.findChild<QPushButton *>(QStringLiteral("syncNoticeOk"))->click();
    settle(300);
    window.findChild<QLineEdit *>(QStringLiteral("syncPasswordFirst"))->setText(QStringLiteral("secret-1"));
    window.findChild<QLineEdit *>(QStringLiteral("syncPasswordSecond"))->setText(QStringLiteral("secret-1"));
    shoot(&window, out + QStringLiteral("/sync_password_dialog.png"));

    // With the password set, a backup that cannot be read: the message, and the dialog
    // stays for another try.
    window.findChild<QPushButton *>(QStringLiteral("syncPasswordOk"))->click();
    settle(800);
    for (auto *d : window.findChildren<BlurredDialog *>())
        d->closeDialog();
    settle(300);
    auto *again = CloudDownload::open();
    settle(800);
    again->findChild<QToolButton *>(QStringLiteral("cloudCardRestore"))->click();
    shoot(&window, out + QStringLiteral("/cloud_restore_failed.png"), 1500);
    return 0;
}
