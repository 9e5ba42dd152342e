#include "peers/PeerHost.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/session/ScriptedPrompter.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "support/TerminalShows.h"
#include "platform/terminal/TerminalModel.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/term/SupervisoryControl.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/term_tab/FastConnection.h"
#include "view/desktop/term/term_tab/QuickConnectOverlay.h"
#include "view/desktop/term/term_tab/TabChip.h"
#include "view/desktop/term/term_tab/TermTab.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QCoroTask>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QUuid>
#include <QtTest>

using namespace tavrix;

// The terminal page in the real window against a real sshd: two hosts opened from quick
// connect's road into the main row, one of them split into the split row, a live shell
// in each column.
class TestTermPageRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        QCOMPARE(QCoro::waitFor(m_startUp.run()), 0);
        // The host key is new; the user would accept it in the dialog.
        ServiceContainer::instance().ensure<TermLogic>()->setPrompter(m_prompter);
    }

    void bothRowsWithLiveShells()
    {
        auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
        const QString web = addHost(*hosts, QStringLiteral("web-01"));
        const QString db = addHost(*hosts, QStringLiteral("db-02"));
        QVERIFY(!web.isEmpty() && !db.isEmpty());

        auto hostsLogic = ServiceContainer::instance().ensure<HostsLogic>();
        hostsLogic->newConnectTerm(web);
        hostsLogic->newConnectTerm(db);
        auto termLogic = ServiceContainer::instance().ensure<TermLogic>();
        const auto state = termLogic->state;
        QCOMPARE(state->terms.size(), 2);
        for (const auto &model : state->terms.values())
            QTRY_VERIFY_WITH_TIMEOUT(model->sshSession() != nullptr, 60000);

        const QString first = state->terms.keys().first();
        termLogic->splitTerm(first);
        QCOMPARE(state->splitTerms.size(), 1);
        const auto split = state->splitTerms.values().first();
        QTRY_VERIFY_WITH_TIMEOUT(split->sshSession() != nullptr, 60000);

        HomePage *home = m_startUp.app()->homePage();
        TermPage *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = home->findChild<TermPage *>()) != nullptr && page->isVisible(), 10000);
        QTRY_VERIFY(page->currentView() && page->splitCurrentView());
        QCOMPARE(page->mainTab()->chips().size(), 2);
        QCOMPARE(page->splitTab()->chips().size(), 1);
        QVERIFY(page->divider()->isVisible());
        QVERIFY(page->supervisoryControl()->isVisible());

        // One line typed into each column's shell.
        const auto main = state->currentTerm();
        QTest::keyClicks(page->currentView(), QStringLiteral("echo main''row"));
        QTest::keyClick(page->currentView(), Qt::Key_Return);
        QTest::keyClicks(page->splitCurrentView(), QStringLiteral("echo split''row"));
        QTest::keyClick(page->splitCurrentView(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(test::terminalShows(*main->terminal(), QStringLiteral("mainrow")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(test::terminalShows(*split->terminal(), QStringLiteral("splitrow")), 60000);

        // Both columns share the row half and half, the status bar under them.
        QWidget *mainColumn = page->findChild<QWidget *>(QStringLiteral("mainColumn"));
        QVERIFY(qAbs(mainColumn->width() - page->splitColumn()->width()) <= 1);

        if (const QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR"); !dir.isEmpty()) {
            // Let the last output and the panel settle before the picture.
            QTest::qWait(500);
            home->grab().save(dir + QStringLiteral("/term-page-split.png"));
            auto chip = page->mainTab()->chips().first();
            QEnterEvent enter(QPointF(5, 10), QPointF(5, 10), chip->mapToGlobal(QPointF(5, 10)));
            QApplication::sendEvent(chip, &enter);
            termLogic->openRight(0);
            // The panel slides in: an animation that says nothing when it ends.
            QTest::qWait(800);
            home->grab().save(dir + QStringLiteral("/term-page-panel.png"));
            // The tab menu is a window of its own: the picture is of the screen.
            QMenu *menu = page->mainTab()->openTabMenu(chip->key(), chip->mapToGlobal(QPoint(20, 20)));
            // The menu fades in, likewise.
            QTest::qWait(400);
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/term-page-menu.png"));
            menu->close();
        }
        // Closed from the menu or a shortcut, the last tabs leave the page in place, with
        // the quick-connect card listing both hosts, the newest first.
        for (const QString &key : state->splitTerms.keys())
            termLogic->closeTerm(key);
        for (const QString &key : state->terms.keys())
            termLogic->closeTerm(key);
        QCOMPARE(home->findChild<TermPage *>(), page);
        QTRY_VERIFY(page->mainQuickConnect()->isVisible());
        auto *card = page->mainQuickConnect()->findChild<FastConnection *>();
        QVERIFY(card);
        QCOMPARE(card->rows().size(), 2);
        // The split opened web-01 again after db-02.
        QCOMPARE(card->rows().first()->property("hostId").toString(), web);
        QVERIFY(!page->supervisoryControl()->isVisible());
        if (const QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(400);
            home->grab().save(dir + QStringLiteral("/term-page-empty.png"));
        }
        page->mainTab()->addButton()->click();
        QuickConnectOverlay *overlay = nullptr;
        QTRY_VERIFY((overlay = home->findChild<QuickConnectOverlay *>()) != nullptr && overlay->isVisible());
        QCOMPARE(overlay->list()->rows().size(), 2);
        if (const QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(400);
            home->grab().save(dir + QStringLiteral("/term-page-overlay.png"));
        }
    }

private:
    QString addHost(HostServiceLogic &hosts, const QString &name)
    {
        const auto host = test::peerHost(m_peer, name);
        if (!QCoro::waitFor(hosts.addHost(host)).ok())
            return {};
        return host->id;
    }

    test::SshdPeer m_peer;
    std::shared_ptr<test::ScriptedPrompter> m_prompter = std::make_shared<test::ScriptedPrompter>();
    StartUp m_startUp;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestTermPageRoad test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_termpageroad.moc"
