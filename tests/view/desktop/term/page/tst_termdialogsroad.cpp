#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/sftp/FileItem.h"
#include "core/sftp/FileManager.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "platform/common/Clock.h"
#include "platform/terminal/TerminalModel.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/highlight_settings/HighlightSettingsPage.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/SupervisoryControl.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/TunnelWidget.h"
#include "view/desktop/term/command/AddCommand.h"
#include "view/desktop/term/command/CommandPage.h"
#include "view/desktop/term/dialogs/HostKeyDialog.h"
#include "view/desktop/term/editor/TermEditor.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"
#include "view/desktop/term/shortcut_overlay/ShortcutOverlay.h"
#include "view/desktop/term/widgets/TerminalView.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

using namespace tavrix;

// A first day on the terminal page, in the whole program against a real sshd: work in the
// SFTP panel (new folder, rename, delete, upload, downloads of a folder and of a file, the
// transfer sheet), a remote file edited in the built-in editor and left by a click beside
// it, and then the page's own dialogs, which must still open, each over everything else.
// Escape and a page change close what they should, and the keys go back to the terminal.
class TestTermDialogsRoad : public QObject {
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
        QVERIFY(m_local.isValid());

        auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
        auto host = std::make_shared<HostModel>();
        host->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        host->name = QStringLiteral("day-one");
        host->ipAddress = m_peer.host();
        host->port = m_peer.port();
        host->username = test::SshdPeer::user();
        host->password = test::SshdPeer::password();
        host->connectionType = 0;
        host->encoding = QStringLiteral("utf-8");
        QVERIFY(QCoro::waitFor(hosts->addHost(host)).ok());
        ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(host->id);

        HostKeyDialog *key = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((key = visible<HostKeyDialog>(window)) != nullptr, 60000);
        QTest::mouseClick(key->acceptButton(), Qt::LeftButton);
        m_model = termLogic()->state->currentTerm();
        QVERIFY(m_model);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->sftpClient() != nullptr, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(showsPrompt(*m_model), 60000);
        QVERIFY(page() && page()->currentView());
    }

    // The status bar while its figures arrive, and the monitoring panel of the live tab;
    // TAVRIX_SCREENSHOT_DIR keeps pictures of both.
    void figuresOfTheLiveTab()
    {
        SupervisoryControl *status = page()->supervisoryControl();
        shoot(QStringLiteral("term-status-before"));
        QTRY_VERIFY_WITH_TIMEOUT(status->findChild<QLabel *>(QStringLiteral("cpuFigure"))->text() != QStringLiteral("-"),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->networkStat.value().networkStat.isEmpty()
                                     && !m_model->networkStat.value().networkStat.first().history.isEmpty(),
                                 20000);
        shoot(QStringLiteral("term-status-figures"));
        const auto state = termLogic()->state;
        const auto monitoringShown = [&] { return state->rightPanelWidth.value() > 0 && state->rightPanelIndex.value() == 0; };
        // The setting may have opened it with the tab already.
        if (!monitoringShown())
            termLogic()->openRight(0);
        QTRY_VERIFY(monitoringShown());
        QTRY_VERIFY_WITH_TIMEOUT(m_model->memoryModel.value().history.size() >= 3, 20000);
        // The panel has slid open to its width and what that asked for is painted.
        QTRY_COMPARE_WITH_TIMEOUT(page()->rightPanel()->width(), int(state->rightPanelWidth.value()), 30000);
        QVERIFY(test::passLoopTurns());
        shoot(QStringLiteral("term-monitoring"));
    }

    void dialogsOpenAfterSftpWorkAndTheEditor()
    {
        QWidget *window = AppContext::mainWindow();
        const QString dir = remoteFolder(QStringLiteral("work"));
        remoteFile(dir + QStringLiteral("/notes.txt"), "first line\n");
        remoteFile(dir + QStringLiteral("/old.txt"), "x");
        remoteFile(dir + QStringLiteral("/gone.txt"), "x");
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/tree/sub")));
        remoteFile(dir + QStringLiteral("/tree/sub/leaf.txt"), "leaf");
        giveToAccount(dir + QStringLiteral("/tree"));
        giveToAccount(dir + QStringLiteral("/tree/sub"));
        remoteFile(dir + QStringLiteral("/big.bin"), QByteArray(24 * 1024 * 1024, 'b'));

        // The SFTP panel, standing in the folder.
        termLogic()->openRight(1);
        SftpWidget *sftp = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sftp = visible<SftpWidget>(window)) != nullptr, 10000);
        _SftpWidgetState *state = sftp->state();
        const QString download = m_local.path() + QStringLiteral("/downloads");
        QVERIFY(QDir().mkpath(download));
        state->downloadPath = download;
        state->_navigateToFolder(dir, 1);
        QTRY_COMPARE_WITH_TIMEOUT(state->pathText(), dir, 20000);

        // A new folder, a rename and a delete, each through its dialog. Each starts past the
        // refresh gap, so that its own refresh lands.
        QTRY_VERIFY_WITH_TIMEOUT(pastRefreshGap(state), 30000);
        const std::optional<qint64> refreshedBefore = state->lastRefreshTime;
        QWidget *made = state->_createFolder();
        QVERIFY(made);
        made->findChild<QLineEdit *>(QStringLiteral("sftpNameField"))->setText(QStringLiteral("made"));
        made->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir + QStringLiteral("/made")).isDir(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(state->lastRefreshTime != refreshedBefore, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(listed(state, QStringLiteral("made")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(pastRefreshGap(state), 30000);
        QPointer<QWidget> rename = state->_rename(QStringLiteral("old.txt"));
        rename->findChild<QLineEdit *>(QStringLiteral("sftpNameField"))->setText(QStringLiteral("new.txt"));
        rename->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + QStringLiteral("/new.txt")), 30000);
        QTRY_VERIFY(!rename || !rename->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(listed(state, QStringLiteral("new.txt")) && !listed(state, QStringLiteral("old.txt")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(pastRefreshGap(state), 30000);
        QPointer<QWidget> remove = state->removes(QStringLiteral("gone.txt"), false);
        remove->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dir + QStringLiteral("/gone.txt")), 30000);
        QTRY_VERIFY(!remove || !remove->isVisible());

        // An upload, the downloads of a folder and of a large file, and the transfer sheet
        // over them.
        const QString upload = m_local.path() + QStringLiteral("/up.txt");
        writeFile(upload, "up");
        state->pickFiles = [upload] { return QStringList{upload}; };
        state->upLoadFile();
        state->downFolder(dir + QStringLiteral("/tree"));
        state->downloadEntryFile(QStringLiteral("big.bin"));
        sftp->transfersButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(allTransfersDone(), 120000);
        QVERIFY(QFile::exists(dir + QStringLiteral("/up.txt")));
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(download + QStringLiteral("/big.bin")).size(), qint64(24 * 1024 * 1024),
                                  30000);
        sftp->transfersButton()->click();

        // A remote file in the built-in editor: saved with Ctrl+S, left by a click beside it.
        // The user opens it from the row's menu, and the right click gives the list the focus.
        QTRY_VERIFY_WITH_TIMEOUT(pastRefreshGap(state), 30000);
        QWidget *list = sftp->findChild<QWidget *>(QStringLiteral("sftpList"));
        QVERIFY(list);
        list->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), list);
        state->_editFile(QStringLiteral("notes.txt"), 1);
        TermEditor *editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = visible<TermEditor>(window)) != nullptr, 30000);
        editor->codeEditor()->setFocus();
        QTest::keyClicks(editor->codeEditor(), QStringLiteral("more "));
        QTest::keyClick(editor->codeEditor(), Qt::Key_S, Qt::ControlModifier);
        closeByClickOutside(window);
        QTRY_COMPARE(QApplication::focusWidget(), page()->currentView());

        // The page's own dialogs open, each on top, and close again.
        SupervisoryControl *status = page()->supervisoryControl();
        QWidget *tunnels = status->findChild<QWidget *>(QStringLiteral("tunnelButton"));
        QTest::mouseClick(tunnels, Qt::LeftButton, {}, tunnels->rect().center());
        opensOnTop<TunnelWidget>(window);
        closeByClickOutside(window);

        termLogic()->openRight(2);
        CommandPage *commands = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((commands = visible<CommandPage>(window)) != nullptr, 10000);
        QToolButton *create = commands->findChild<QToolButton *>(QStringLiteral("createCommandButton"));
        QVERIFY(create);
        // The panel has come all the way out.
        QTRY_COMPARE(page()->rightPanel()->width(), page()->targetRightPanelWidth());
        QTest::mouseClick(create, Qt::LeftButton);
        opensOnTop<AddCommand>(window);
        closeByClickOutside(window);

        QTest::mouseClick(status->findChild<QToolButton *>(QStringLiteral("highlightButton")), Qt::LeftButton);
        opensOnTop<HighlightSettingsPage>(window);
        closeByClickOutside(window);
        QTRY_COMPARE(QApplication::focusWidget(), page()->currentView());
    }

    // The built-in editor goes with Escape too, and the keys go back to the terminal.
    void escapeClosesTheEditor()
    {
        QWidget *window = AppContext::mainWindow();
        const QString dir = remoteFolder(QStringLiteral("escape"));
        remoteFile(dir + QStringLiteral("/a.conf"), "key=value\n");
        termLogic()->openRight(1);
        SftpWidget *sftp = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sftp = visible<SftpWidget>(window)) != nullptr, 10000);
        sftp->state()->_navigateToFolder(dir, 1);
        QTRY_COMPARE_WITH_TIMEOUT(sftp->state()->pathText(), dir, 20000);
        QWidget *list = sftp->findChild<QWidget *>(QStringLiteral("sftpList"));
        QVERIFY(list);
        list->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), list);
        sftp->state()->_editFile(QStringLiteral("a.conf"), 1);
        TermEditor *editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = visible<TermEditor>(window)) != nullptr, 30000);
        QPointer<BlurredDialog> dialog = visible<BlurredDialog>(window);
        editor->codeEditor()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), editor->codeEditor());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), page()->currentView());
    }

    // The key-binding panel closes with Escape, and with a page change from the side menu.
    void shortcutOverlayClosesWithEscapeAndAPageChange()
    {
        SupervisoryControl *status = page()->supervisoryControl();
        QToolButton *shortcuts = status->findChild<QToolButton *>(QStringLiteral("shortcutsButton"));
        QTest::mouseClick(shortcuts, Qt::LeftButton);
        auto *overlay = qobject_cast<ShortcutOverlay *>(termLogic()->state->shortcutOverlay.data());
        QVERIFY(overlay && overlay->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!overlay->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), page()->currentView());

        QTest::mouseClick(shortcuts, Qt::LeftButton);
        QVERIFY(overlay->isVisible());
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        QTRY_VERIFY(!overlay->isVisible());
        QTRY_VERIFY(!page());
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/term"));
        QTRY_VERIFY(page() && page()->currentView());
        QVERIFY(!overlay->isVisible());
    }

private:
    static void shoot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TAVRIX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        // The figures' charts ease to new values without telling when they are done; the
        // picture waits for them on the clock.
        QTest::qWait(400);
        QVERIFY(AppContext::mainWindow()->grab().save(folder + u'/' + name + QStringLiteral(".png")));
    }

    static std::shared_ptr<TermLogic> termLogic() { return ServiceContainer::instance().ensure<TermLogic>(); }

    TermPage *page() const
    {
        for (TermPage *candidate : m_startUp.app()->homePage()->findChildren<TermPage *>()) {
            if (candidate->isVisible())
                return candidate;
        }
        return nullptr;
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

    static bool showsPrompt(const TermModel &model)
    {
        const TerminalModel *terminal = model.terminal();
        for (int i = 0; i < terminal->lineCount(); ++i) {
            if (terminal->lineText(i).text.trimmed().endsWith(u'$'))
                return true;
        }
        return false;
    }

    static bool listed(const _SftpWidgetState *state, const QString &name)
    {
        for (const std::shared_ptr<FileItem> &item : state->termModel()->sftpFiles.value()) {
            if (item->name == name)
                return true;
        }
        return false;
    }

    // The panel drops a refresh of the same folder that comes within the gap of the last
    // one; the next step's own refresh must land, so its turn comes once the gap is over.
    static bool pastRefreshGap(const _SftpWidgetState *state)
    {
        return state->lastRefreshTime && Clock::steadyUs() - *state->lastRefreshTime > _SftpWidgetState::RefreshGapUs;
    }

    bool allTransfersDone() const
    {
        const auto &tasks = termLogic()->state->fileManagers;
        if (tasks.size() < 3)
            return false;
        for (const std::shared_ptr<FileManager> &task : tasks) {
            if (task->isUnfinished())
                return false;
        }
        return true;
    }

    // The dialog of that content shows, and nothing of the window lies over the middle of
    // its box: a click there reaches the dialog.
    template<typename T>
    void opensOnTop(QWidget *window)
    {
        T *content = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((content = visible<T>(window)) != nullptr, 5000);
        BlurredDialog *dialog = nullptr;
        for (QWidget *w = content; w && !dialog; w = w->parentWidget())
            dialog = qobject_cast<BlurredDialog *>(w);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).last(), dialog);
        const QPoint middle = dialog->mapTo(window, dialog->boxRect().center());
        QWidget *under = window->childAt(middle);
        QVERIFY(under && (under == dialog || dialog->isAncestorOf(under)));
        // Nothing of the program was made a native window, which the window system would
        // draw over the dialog whatever its place in the stack.
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isWindow())
                QVERIFY2(!w->internalWinId(), qPrintable(w->metaObject()->className() + QStringLiteral(" ")
                                                         + w->objectName()));
        }
    }

    void closeByClickOutside(QWidget *window)
    {
        BlurredDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = visible<BlurredDialog>(window)) != nullptr);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(dialog->boxRect().left() / 2, dialog->height() / 2));
        QTRY_VERIFY(visible<BlurredDialog>(window) == nullptr);
    }

    QString remoteFolder(const QString &name)
    {
        const QString dir = m_peer.scratchDir() + u'/' + name;
        QDir(dir).removeRecursively();
        if (QDir().mkpath(dir))
            giveToAccount(dir);
        return dir;
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    void remoteFile(const QString &path, const QByteArray &content)
    {
        writeFile(path, content);
        giveToAccount(path);
    }

    static void giveToAccount(const QString &path)
    {
        const passwd *account = ::getpwnam(test::SshdPeer::user().toUtf8().constData());
        QVERIFY(account);
        QVERIFY(::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0);
    }

    test::SshdPeer m_peer;
    StartUp m_startUp;
    QTemporaryDir m_local;
    std::shared_ptr<TermModel> m_model;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestTermDialogsRoad test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_termdialogsroad.moc"
