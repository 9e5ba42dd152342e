/*
 * Drives the real window through a whole SSH session: the peer is started and start-up has run
 * before the one test, which fills in the host dialog, clicks the new row and types into the
 * terminal. The test works on two sides, the widgets found by type or object name and the state of
 * HostServiceLogic and TermLogic taken from ServiceContainer. Dialog, row, tab and session appear
 * through the event loop, so the test polls for them before it uses them.
 */
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/session/ScriptedPrompter.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "support/TerminalShows.h"
#include "platform/terminal/TerminalModel.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/hosts/HostDialogs.h"
#include "view/desktop/hosts/HostsPage.h"
#include "view/desktop/hosts/HostsTable.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tavrix;

// The main road with the real window and a real sshd: add a host in the dialog, open it
// from the host list, type into the live terminal and read the answer.
class TestMainRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test function, so it does not run without a peer
        // or a window.
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        QCOMPARE(QCoro::waitFor(m_startUp.run()), 0);
        // The host key is new; the user would accept it in the dialog.
        ServiceContainer::instance().ensure<TermLogic>()->setPrompter(m_prompter);
    }

    void addHostOpenItAndTypeIntoTheShell()
    {
        HomePage *home = m_startUp.app()->homePage();
        auto *hosts = home->findChild<HostsPage *>();
        QVERIFY(hosts);
        hosts->addButton()->click();
        HostDialogLayer *dialog = nullptr;
        // The assignment sits inside the macro so that the lookup is repeated on each poll; the
        // pointer is set as soon as the dialog exists.
        QTRY_VERIFY((dialog = home->findChild<HostDialogLayer *>()) != nullptr);
        field(dialog, "addressField")->setText(m_peer.host());
        field(dialog, "portField")->setText(QString::number(m_peer.port()));
        field(dialog, "usernameField")->setText(test::SshdPeer::user());
        field(dialog, "passwordField")->setText(test::SshdPeer::password());
        dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();

        auto hostLogic = ServiceContainer::instance().ensure<HostServiceLogic>();
        QTRY_COMPARE(hostLogic->state->hosts.size(), 1);
        QTRY_COMPARE(hosts->table()->rows().size(), 1);
        QWidget *row = hosts->table()->rows().value(0);
        // The click below lands at x = 600, so the row must be laid out wider than that; in a row
        // 500 wide it would fall outside.
        QTRY_VERIFY(row->isVisible() && row->width() > 600);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(600, row->height() / 2));

        TermPage *term = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((term = home->findChild<TermPage *>()) != nullptr, 10000);
        TerminalView *view = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((view = term->currentView()) != nullptr, 30000);
        auto termLogic = ServiceContainer::instance().ensure<TermLogic>();
        const auto model = termLogic->state->currentTerm();
        QVERIFY(model);
        QTRY_VERIFY_WITH_TIMEOUT(model->sshSession() != nullptr, 60000);

        // Typed as a user would, into the view that has the focus.
        QTest::keyClicks(view, QStringLiteral("echo hel''lo"));
        QTest::keyClick(view, Qt::Key_Return);
        // The shell joins hel''lo into hello, so the echoed command line does not match and it
        // takes the command's output to satisfy this.
        QTRY_VERIFY_WITH_TIMEOUT(test::terminalShows(*model->terminal(), QStringLiteral("hello")), 60000);
        QCOMPARE(m_prompter->hostKeyRequests.size(), 1);
        // A picture of the live terminal for a look by eye, when asked for.
        if (const QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR"); !dir.isEmpty())
            home->grab().save(dir + QStringLiteral("/main-road-terminal.png"));
        termLogic->closeTerm(model->tabKey);
    }

private:
    // qFatal ends the program on a missing field, so callers use the result without a null check.
    static QLineEdit *field(QWidget *dialog, const char *name)
    {
        auto *edit = dialog->findChild<QLineEdit *>(QString::fromLatin1(name));
        if (!edit)
            qFatal("no field %s", name);
        return edit;
    }

    // Members are destroyed in reverse order, so m_startUp goes before the prompter and the peer.
    test::SshdPeer m_peer;
    std::shared_ptr<test::ScriptedPrompter> m_prompter = std::make_shared<test::ScriptedPrompter>();
    StartUp m_startUp;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestMainRoad test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainroad.moc"
