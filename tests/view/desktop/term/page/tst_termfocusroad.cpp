#include "core/logic/command/CommandLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/model/command/CommandModel.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "support/TerminalShows.h"
#include "platform/terminal/TerminalModel.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/term/SupervisoryControl.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/command/CommandPage.h"
#include "view/desktop/term/command/UseCommand.h"
#include "view/desktop/term/dialogs/HostKeyDialog.h"
#include "view/desktop/term/dialogs/TermSecretDialog.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/term_tab/TermTab.h"
#include "view/desktop/term/shortcut_overlay/ShortcutOverlay.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QtTest>

using namespace tavrix;

// Where the keys go after the dialogs and overlays of the terminal page close, in the
// whole program against a real sshd: a keyboard-interactive host is opened through its
// host-key and prompt dialogs, then each overlay of the status bar is opened and closed.
// After every one, what the user types next must reach the shell.
class TestTermFocusRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        QCOMPARE(QCoro::waitFor(m_startUp.run()), 0);
        QWidget *window = AppContext::mainWindow();
        QVERIFY(window);
        window->resize(1300, 800);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    void keysReachTheShellAfterEveryDialog()
    {
        auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
        const QString id = addHost(*hosts);
        QVERIFY(!id.isEmpty());
        ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(id);
        QWidget *window = AppContext::mainWindow();

        HostKeyDialog *key = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((key = visible<HostKeyDialog>(window)) != nullptr, 60000);
        QTest::mouseClick(key->acceptButton(), Qt::LeftButton);
        TermSecretDialog *prompt = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((prompt = visible<TermSecretDialog>(window)) != nullptr, 60000);
        QTest::mouseClick(prompt->field(), Qt::LeftButton);
        QTest::keyClicks(prompt->field(), test::SshdPeer::password());
        QTest::mouseClick(prompt->okButton(), Qt::LeftButton);

        auto termLogic = ServiceContainer::instance().ensure<TermLogic>();
        const auto model = termLogic->state->currentTerm();
        QVERIFY(model);
        QTRY_VERIFY_WITH_TIMEOUT(model->sshSession() != nullptr, 60000);
        TermPage *page = m_startUp.app()->homePage()->findChild<TermPage *>();
        QVERIFY(page && page->currentView());
        TerminalView *view = page->currentView();
        QTRY_VERIFY_WITH_TIMEOUT(showsPrompt(*model), 60000);
        typeAndSee(*model, view, QStringLiteral("after-prompt"));

        SupervisoryControl *status = page->supervisoryControl();
        // The key bindings' panel, closed by its close button.
        QTest::mouseClick(status->findChild<QToolButton *>(QStringLiteral("shortcutsButton")), Qt::LeftButton);
        auto *overlay = qobject_cast<ShortcutOverlay *>(termLogic->state->shortcutOverlay.data());
        QVERIFY(overlay && overlay->isVisible());
        QVERIFY(QApplication::focusWidget() != view);
        QTest::mouseClick(overlay->closeButton(), Qt::LeftButton);
        QVERIFY(!overlay->isVisible());
        typeAndSee(*model, view, QStringLiteral("after-shortcuts"));

        // The highlight rules and the port forwards: dialogs closed by a click beside them.
        QTest::mouseClick(status->findChild<QToolButton *>(QStringLiteral("highlightButton")), Qt::LeftButton);
        closeByClickOutside(window);
        typeAndSee(*model, view, QStringLiteral("after-highlight"));

        QWidget *tunnels = status->findChild<QWidget *>(QStringLiteral("tunnelButton"));
        QTest::mouseClick(tunnels, Qt::LeftButton, {}, tunnels->rect().center());
        closeByClickOutside(window);
        typeAndSee(*model, view, QStringLiteral("after-tunnels"));

        // The snippet send dialog, opened from the snippets panel: the Enter the user
        // types next runs the pasted command.
        QTest::mouseClick(status->findChild<QToolButton *>(QStringLiteral("snippetsButton")), Qt::LeftButton);
        CommandPage *snippets = nullptr;
        QTRY_VERIFY((snippets = visible<CommandPage>(window)) != nullptr);
        snippets->setFocusPolicy(Qt::StrongFocus);
        snippets->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(QApplication::focusWidget() != view);
        for (const char *button : {"useSendCurrentButton", "useSendAllButton"}) {
            auto command = std::make_shared<CommandModel>();
            command->id = QStringLiteral("focus-snippet");
            command->name = QStringLiteral("snippet");
            command->code = QStringLiteral("echo sent-''") + QString::fromLatin1(button);
            ServiceContainer::instance().ensure<CommandLogic>()->state->usingCommand.set(command);
            BlurredDialog *dialog = UseCommand::open();
            QVERIFY(dialog);
            QTRY_VERIFY(QApplication::focusWidget() != view);
            QTest::mouseClick(dialog->findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
            QTRY_VERIFY(visible<BlurredDialog>(window) == nullptr);
            QCOMPARE(QApplication::focusWidget(), view);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            const QString ran = QStringLiteral("sent-") + QString::fromLatin1(button);
            QTRY_VERIFY_WITH_TIMEOUT(test::terminalShows(*model->terminal(), ran), 60000);
        }
        typeAndSee(*model, view, QStringLiteral("after-snippets"));

        // The tab menu, left with Escape: last, as the offscreen platform's focus is not
        // itself again after a popup.
        QMenu *menu = page->mainTab()->openTabMenu(model->tabKey, view->mapToGlobal(QPoint(40, 40)));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        // The offscreen platform leaves the application without a focused widget once
        // a popup has gone, where a window system gives the window its focus back (as the
        // same test under X shows); what counts is the control the window hands it to.
        if (!QApplication::focusWidget())
            QCOMPARE(window->focusWidget(), view);
        else
            QCOMPARE(QApplication::focusWidget(), view);
        typeInto(*model, view, QStringLiteral("after-menu"));
    }

private:
    static bool showsPrompt(const TermModel &model)
    {
        const TerminalModel *terminal = model.terminal();
        for (int i = 0; i < terminal->lineCount(); ++i) {
            if (terminal->lineText(i).text.trimmed().endsWith(u'$'))
                return true;
        }
        return false;
    }

    template<typename T>
    static T *visible(QWidget *window)
    {
        for (T *candidate : window->findChildren<T *>()) {
            if (candidate->isVisible())
                return candidate;
        }
        return nullptr;
    }

    void closeByClickOutside(QWidget *window)
    {
        BlurredDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = visible<BlurredDialog>(window)) != nullptr);
        // On the dimmed barrier, clear of the box and of the window's resize edges.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(dialog->boxRect().left() / 2, dialog->height() / 2));
        QTRY_VERIFY(visible<BlurredDialog>(window) == nullptr);
    }

    // Types an echo as the user would, into whatever has the focus, and waits for the
    // shell's answer.
    void typeAndSee(const TermModel &model, TerminalView *view, const QString &word)
    {
        QCOMPARE(QApplication::focusWidget(), view);
        typeInto(model, QApplication::focusWidget(), word);
    }

    void typeInto(const TermModel &model, QWidget *target, const QString &word)
    {
        const int half = int(word.size()) / 2;
        QTest::keyClicks(target, QStringLiteral("echo ") + word.left(half) + QStringLiteral("''") + word.mid(half));
        QTest::keyClick(target, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(test::terminalShows(*model.terminal(), word), 60000);
    }

    QString addHost(HostServiceLogic &hosts)
    {
        auto host = std::make_shared<HostModel>();
        host->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        host->name = QStringLiteral("pam-01");
        host->ipAddress = m_peer.host();
        host->port = m_peer.port();
        host->username = test::SshdPeer::user();
        host->password = QString();
        host->connectionType = 2;
        host->encoding = QStringLiteral("utf-8");
        if (!QCoro::waitFor(hosts.addHost(host)).ok())
            return {};
        return host->id;
    }

    test::SshdPeer m_peer;
    StartUp m_startUp;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestTermFocusRoad test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_termfocusroad.moc"
