// Renders the command snippets panel, both tabs of its editor and the send dialog into PNG
// files for a look by eye, against the account-server stand-in:
//   command_screenshot OUTPUT_FOLDER [light]
#include "view/desktop/ScreenshotSupport.h"
#include "view/desktop/ScreenshotServices.h"
#include "core/logic/LogicTestFixture.h"
#include "core/http/HttpService.h"
#include "core/logic/command/CommandLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "peers/HttpStandIn.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/command/AddCommand.h"
#include "view/desktop/term/command/CommandPage.h"
#include "view/desktop/term/command/UseCommand.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Stores one snippet and blocks until the service has answered. The answer is dropped, so a failed
// store shows up only as a missing row in the pictures. Group "0" is the root list.
void addSnippet(CommandServiceLogic &service, const QString &id, const QString &name, const QString &code,
                const QString &group = QStringLiteral("0"))
{
    auto c = std::make_shared<CommandModel>();
    c->id = id;
    c->name = name;
    c->code = code;
    // The placeholders are parsed from the code here because the record carries them as its own
    // field; a snippet stored without them would not match what the editor saves.
    c->codeParams = CommandParameter::parse(code);
    c->groupId = group;
    c->createTime = QStringLiteral("2024-05-01 10:00:00");
    (void)QCoro::waitFor(service.addCommand(c));
}

void addFolder(CommandServiceLogic &service, const QString &id, const QString &name)
{
    auto f = std::make_shared<CommandGroupModel>();
    f->id = id;
    f->name = name;
    f->createTime = QStringLiteral("2024-05-01 10:00:00");
    (void)QCoro::waitFor(service.addCommandGroup(f));
}

} // namespace

// Walks the views in one fixed order, since the pictures share one window, one store and one view
// state: what a step leaves behind is what the next picture shows. Returns 1 before drawing
// anything when the services do not start.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ScreenshotRun run(app, argc, argv);
    run.applyPalette(app);
    const QString suffix = run.light ? QStringLiteral("-light") : QString();
    const QString out = run.out;

    ScreenshotServices services;
    if (!services.start())
        return 1;
    HttpStandIn &server = services.server;
    server.accountServer();
    qputenv("TAVRIX_SERVER_URL", server.baseUrl().toUtf8());
    makeHttpService();

    auto service = ServiceContainer::instance().ensure<CommandServiceLogic>();
    (void)QCoro::waitFor(service->initBox());
    const auto viewState = ServiceContainer::instance().ensure<CommandLogic>()->state;

    // Declared after the application and the services, so it is destroyed before them, together
    // with the child widgets it owns.
    QWidget window;
    window.setObjectName(QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(1200, 760);
    AppContext::setMainWindow(&window);
    auto *layout = new QHBoxLayout(&window);
    auto *terminal = new QLabel(QStringLiteral("  终端"));
    // Stretch 1 gives the label the width that the 300 pixel panel leaves over.
    layout->addWidget(terminal, 1);
    auto *panel = new CommandPage;
    panel->setFixedWidth(300);
    layout->addWidget(panel);
    window.show();
    // Must come before the first folder is stored, as it shows the empty panel.
    shoot(&window, out + QStringLiteral("/panel-empty") + suffix + QStringLiteral(".png"));

    addFolder(*service, QStringLiteral("a1"), QStringLiteral("运维"));
    // The name holds markup on purpose: the picture shows whether a row draws the tags as typed or
    // as bold text.
    addFolder(*service, QStringLiteral("b2"), QStringLiteral("数据库 <b>备份</b>"));
    addSnippet(*service, QStringLiteral("s1"), QStringLiteral("查看进程"), QStringLiteral("ps -rf | grep {[$进程名称]}"));
    addSnippet(*service, QStringLiteral("s2"), QStringLiteral("磁盘占用"), QStringLiteral("df -h\r\ndu -sh /var/log/*"));
    // A name too long for a 300 pixel panel, and a code with two placeholders; the edit and send
    // pictures below use this snippet again.
    addSnippet(*service, QStringLiteral("s3"), QStringLiteral("一个名字很长很长很长很长很长很长的命令"),
               QStringLiteral("find {[$目录]} -name '*.log' -mtime +{[$天数]} -exec rm -f {} \\;"));
    addSnippet(*service, QStringLiteral("s4"), QStringLiteral("重启服务"), QStringLiteral("systemctl restart nginx"),
               QStringLiteral("a1"));
    (void)QCoro::waitFor(service->fetchCommandByGroupId(QStringLiteral("0")));
    shoot(&window, out + QStringLiteral("/panel") + suffix + QStringLiteral(".png"));

    // value(0) gives null on an empty list, so without a row the menu picture is skipped.
    QWidget *row = panel->findChildren<QWidget *>(QStringLiteral("commandSnippetRow")).value(0);
    if (row) {
        QTest::mousePress(row, Qt::RightButton, {}, QPoint(60, 20));
        QTest::mouseRelease(row, Qt::RightButton, {}, QPoint(60, 20));
        settle(300);
        // A popup menu is a window of its own: drawn into the window's picture by hand.
        QPixmap shot = window.grab();
        if (auto *menu = window.findChild<QMenu *>(QStringLiteral("commandItemMenu"))) {
            QPainter p(&shot);
            // The menu's position is in screen coordinates and the picture's origin is the
            // window's corner. With the window at (100, 50) and the menu at (1000, 120), the menu
            // is drawn at (900, 70).
            p.drawPixmap(window.mapFromGlobal(menu->pos()), menu->grab());
            p.end();
            menu->close();
        }
        shot.save(out + QStringLiteral("/panel-menu") + suffix + QStringLiteral(".png"));
    }

    // The id and name say which folder the panel is in; the fetch that follows loads its snippets,
    // here the one stored under "a1".
    viewState->currentGroupId.set(QStringLiteral("a1"));
    viewState->currentGroupName.set(QStringLiteral("运维"));
    (void)QCoro::waitFor(service->fetchCommandByGroupId(QStringLiteral("a1")));
    shoot(&window, out + QStringLiteral("/panel-folder") + suffix + QStringLiteral(".png"));
    viewState->currentGroupId.set(QStringLiteral("0"));
    viewState->currentGroupName.set(QString());
    (void)QCoro::waitFor(service->fetchCommandByGroupId(QStringLiteral("0")));

    BlurredDialog *editor = panel->openCreate();
    shoot(&window, out + QStringLiteral("/editor-form") + suffix + QStringLiteral(".png"));
    ServiceContainer::instance().ensure<CommandLogic>()->changeAddSelectedTab(1);
    shoot(&window, out + QStringLiteral("/editor-groups") + suffix + QStringLiteral(".png"));
    // The dialog is closed and given time to go, so it does not appear in the next picture.
    editor->closeDialog();
    settle(100);

    viewState->editingCommand.set(service->getCommandById(QStringLiteral("s3")));
    // The groups picture moved the editor to tab 1, so the form's tab is chosen again before
    // opening.
    viewState->addSelectedTab.set(0);
    editor = AddCommand::open();
    shoot(&window, out + QStringLiteral("/editor-edit") + suffix + QStringLiteral(".png"));
    editor->closeDialog();
    settle(100);

    viewState->usingCommand.set(service->getCommandById(QStringLiteral("s3")));
    BlurredDialog *send = UseCommand::open();
    // The snippet has two placeholders, so first() finds a field; filling just that one shows a
    // filled and an empty field side by side.
    if (auto *use = send->findChild<UseCommand *>()) {
        QTest::keyClicks(use->paramFields().first(), QStringLiteral("/var/log"));
    }
    shoot(&window, out + QStringLiteral("/send") + suffix + QStringLiteral(".png"));
    send->closeDialog();
    settle(100);

    // Opens the category dialog directly, without the confirmation that comes before it in the
    // panel's share flow.
    panel->_showCommandClassDialog(service->getCommandById(QStringLiteral("s1")));
    shoot(&window, out + QStringLiteral("/share-class") + suffix + QStringLiteral(".png"));
    return 0;
}
