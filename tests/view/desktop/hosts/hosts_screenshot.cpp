// Renders the host screens with sample data into PNG files:
//   hosts_screenshot OUTPUT_FOLDER [light]
#include "view/desktop/ScreenshotSupport.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/AddLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/common/ToastHost.h"
#include "view/desktop/hosts/HostDialogs.h"
#include "view/desktop/hosts/HostsPage.h"
#include "view/desktop/hosts/HostsTable.h"
#include "view/desktop/hosts/add/GroupsContent.h"
#include "view/desktop/hosts/add/CertificateContent.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace tavrix;
using namespace tavrix::test;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ScreenshotRun run(app, argc, argv);
    const QString &out = run.out;

    if (!LogicTestFixture::prepareProcess())
        return 1;
    LogicTestFixture fixture;
    if (!fixture.start())
        return 1;
    auto &container = ServiceContainer::instance();
    auto hosts = container.ensure<HostServiceLogic>();
    auto groups = container.ensure<GroupServiceLogic>();
    auto keys = container.ensure<CertificateServiceLogic>();
    (void)QCoro::waitFor(hosts->initBox());
    (void)QCoro::waitFor(groups->initBox());
    (void)QCoro::waitFor(keys->initBox());

    QWidget window;
    window.setObjectName(QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(1300, 800);
    AppContext::setMainWindow(&window);
    ToastHost toasts(&window);
    window.show();

    // The empty store first.
    auto *page = new HostsPage(&window);
    page->resize(window.size());
    page->show();
    shoot(&window, out + QStringLiteral("/hosts-empty.png"));

    auto prod = makeGroup(QStringLiteral("g1"), QStringLiteral("生产环境"));
    prod->color = QStringLiteral("FF4CAF50");
    auto test = makeGroup(QStringLiteral("g2"), QStringLiteral("测试"));
    test->color = QStringLiteral("FFFF9800");
    (void)QCoro::waitFor(groups->addGroup(prod));
    (void)QCoro::waitFor(groups->addGroup(test));
    auto key = makeCertificate(QStringLiteral("c1"));
    key->name = QStringLiteral("部署密钥");
    key->length = 1679;
    (void)QCoro::waitFor(keys->addCertificate(key));
    auto local = makeHost(QStringLiteral("h1"), QStringLiteral("本机 sshd"), QStringLiteral("127.0.0.1"), QStringLiteral("g1"), 1,
                          QStringLiteral("测试用的本地服务器"));
    local->lastConnection = QDateTime(QDate(2026, 12, 15), QTime(20, 30));
    (void)QCoro::waitFor(hosts->addHost(local));
    (void)QCoro::waitFor(hosts->addHost(makeHost(QStringLiteral("h2"), QStringLiteral("回环地址 localhost"),
                                                 QStringLiteral("127.0.0.1"), QStringLiteral("g2"), 2)));
    (void)QCoro::waitFor(hosts->addHost(makeHost(QStringLiteral("h3"), QStringLiteral("a very long host name that needs cutting"),
                                                 QStringLiteral("127.0.0.2"), QStringLiteral("deleted"), 3,
                                                 QStringLiteral("备注很长很长很长很长很长很长很长很长很长很长很长"))));
    // Results as the table shows them, without pinging anything but loopback.
    auto hostsLogic = container.ensure<HostsLogic>();
    hostsLogic->state->pingResults.insert(QStringLiteral("127.0.0.2"), 88);
    hostsLogic->setSelected(QStringLiteral("h1"), true);
    delete page;
    page = new HostsPage(&window);
    page->resize(window.size());
    page->show();
    settle(2500); // the loopback ping comes back
    shoot(&window, out + QStringLiteral("/hosts-list.png"));
    if (qEnvironmentVariableIsSet("HOSTS_DEBUG")) {
        QWidget *header = page->findChild<QWidget *>(QStringLiteral("tableHeader"));
        for (QObject *child : header->children())
            if (auto *w = qobject_cast<QWidget *>(child))
                qInfo() << w->metaObject()->className() << w->geometry() << (qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text() : QString());
    }

    // A new host: the focus in 名称.
    HostDialogLayer *fresh = openHostDialog();
    shoot(&window, out + QStringLiteral("/dialog-new.png"));
    fresh->closeDialog();
    settle(400);

    HostDialogLayer *dialog = openHostDialog(QStringLiteral("h1"));
    shoot(&window, out + QStringLiteral("/dialog-basic.png"));
    container.find<AddLogic>()->state->authType.set(1);
    shoot(&window, out + QStringLiteral("/dialog-basic-key.png"));
    container.find<AddLogic>()->changeTab(AddLogic::TermTab);
    shoot(&window, out + QStringLiteral("/dialog-term.png"));
    container.find<AddLogic>()->changeTab(AddLogic::GroupsTab);
    shoot(&window, out + QStringLiteral("/dialog-groups.png"));
    dialog->findChild<GroupsContent *>()->showAddGroupDialog();
    shoot(&window, out + QStringLiteral("/dialog-group-add.png"));
    BlurredDialog::closeFor(window.findChild<QLineEdit *>(QStringLiteral("groupNameField")));
    container.find<AddLogic>()->changeTab(AddLogic::CertificatesTab);
    shoot(&window, out + QStringLiteral("/dialog-certificates.png"));
    dialog->findChild<CertificateContent *>()->showAddCertificateDialog();
    shoot(&window, out + QStringLiteral("/dialog-certificate-add.png"));
    // A key whose line breaks were lost in the paste is refused, with the reason.
    window.findChild<QLineEdit *>(QStringLiteral("certificateNameField"))->setText(QStringLiteral("跳板机"));
    window.findChild<QPlainTextEdit *>(QStringLiteral("privateKeyField"))
        ->setPlainText(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY----- b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW "
                                      "QyNTUxOQAAACDbq2V0dGVyIGtleSB0aGFuIG5vIGtleQ== -----END OPENSSH PRIVATE KEY-----"));
    window.findChild<QPushButton *>(QStringLiteral("certificateConfirmButton"))->click();
    shoot(&window, out + QStringLiteral("/dialog-certificate-refused.png"));
    fixture.stop();
    return 0;
}
