// The port-forward dialog: what it shows for a host, the explanation line, the checks of
// the add button, and, on a tab connected to a real sshd, the start message that waits
// for the start, and a delete that leaves the running forward serving.

#include "core/session/EchoPeer.h"
#include "TermTestFixture.h"

#include "core/common/util/Toast.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/session/PortForwardEngine.h"
#include "platform/terminal/TerminalController.h"
#include "view/common/BreathingIcon.h"
#include "view/desktop/term/SupervisoryControl.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/TunnelWidget.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// One message as it was requested from the toast bus, kept so that tests can check the number,
// order and wording after the fact.
struct ShownToast {
    QString title;
    QString text;
    ToastKind kind;
};

// The unnamed namespace holds the test class too: the class keeps the helpers above as
// members, and a class of external linkage must not hold a type of that namespace.

class TestTunnelWidget : public QObject {
    Q_OBJECT

    TermTestFixture fixture;
    // Started by the first test that needs a connection and kept for the rest of the run, so the
    // tests on idle tabs do not have to wait for a server.
    std::unique_ptr<SshdPeer> peer;
    std::shared_ptr<ForwardServiceLogic> forwards;
    QList<ShownToast> toasts;
    // Called while a toast is being requested, for checks on what is true at that very moment. It
    // may refer to locals of a test, so it must be emptied before they go out of scope.
    std::function<void(const ShownToast &)> onToast;

    // A tab without a connection, for what the dialog shows.
    std::shared_ptr<TermModel> idleTab(const std::shared_ptr<HostModel> &host)
    {
        // The controller needs the raw pointer, so it is made while this function still owns the
        // terminal; the model takes over both.
        auto terminal = std::make_unique<TerminalModel>();
        auto controller = std::make_unique<TerminalController>(terminal.get());
        return std::make_shared<TermModel>(std::move(terminal), host, QStringLiteral("t"), std::move(controller), nullptr);
    }

    // The window is the parent and deletes the dialog, so tests do not. It is shown at once
    // because isVisible() is false for the children of a hidden widget.
    TunnelWidget *dialog(const std::shared_ptr<TermModel> &tab)
    {
        auto *widget = new TunnelWidget(tab, fixture.window);
        widget->resize(TunnelWidget::Width, 600);
        widget->show();
        return widget;
    }

    // Finds the inputs by object name, so the names used in these tests are part of what the
    // dialog must keep.
    static QLineEdit *field(TunnelWidget *w, const char *name) { return w->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    static QString labelText(QWidget *w, const char *name)
    {
        auto *label = w->findChild<QLabel *>(QString::fromLatin1(name));
        // A missing label gives a text that no test expects, so the comparison fails with a
        // readable message instead of reading through a null pointer.
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Clicks through the button itself, so the connected slots run before this returns and no
    // mouse position is needed.
    static void press(TunnelWidget *w, const char *name) { w->findChild<QToolButton *>(QString::fromLatin1(name))->click(); }

    // Stores a forward through the logic, as if it had been added earlier. The addresses and ports
    // are fixed, which lets the row tests spell out the whole line; the type is text here and may
    // be any value.
    void saveForward(const QString &hostId, const QString &name, const QString &type)
    {
        auto f = std::make_shared<ForwardModel>();
        f->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        f->hostUUID = hostId;
        f->name = name;
        f->type = type;
        f->localIP = QStringLiteral("127.0.0.1");
        f->localPort = QStringLiteral("3307");
        f->remoteHost = QStringLiteral("10.0.0.5");
        f->remotePort = QStringLiteral("3306");
        // Waits until the record is stored. A dialog made right after this must already find it.
        QVERIFY(QCoro::waitFor(forwards->addForward(f)).ok());
    }

    // Does nothing when the peer exists, so each test that needs it can call this without starting
    // a second server.
    void startPeer()
    {
        if (peer)
            return;
        peer = std::make_unique<SshdPeer>();
        if (!peer->start())
            QFAIL(qPrintable(peer->errorString()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        // Connected once for the whole run. Connecting in init instead would add a further
        // connection per test, and each toast would then be counted several times.
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [this](const QString &title, const QString &text, ToastKind kind, int) {
                    // Stored before the callback runs, so the callback gets the stored entry and
                    // sees it counted in the list.
                    toasts.append({title, text, kind});
                    if (onToast)
                        onToast(toasts.last());
                });
    }
    void cleanupTestCase() { peer.reset(); }
    void init()
    {
        QVERIFY(fixture.start());
        // The box must be open before a dialog or saveForward uses the logic. It is opened for
        // each test, after the fixture has started.
        forwards = ServiceContainer::instance().ensure<ForwardServiceLogic>();
        QVERIFY(QCoro::waitFor(forwards->initBox()).ok());
        toasts.clear();
        onToast = {};
    }
    void cleanup()
    {
        // A failed check leaves a test early and skips its own reset, so the callback is dropped
        // here too, before stopping the fixture can raise another toast.
        onToast = {};
        fixture.stop();
        // The logic is held until the fixture has stopped and is released after that; init asks
        // the container for it again.
        forwards.reset();
    }

    // With no forward for the host the dialog shows a fixed-height placeholder in place of the
    // list. Exactly one of the two is visible.
    void hostWithoutForwards()
    {
        TunnelWidget *w = dialog(idleTab(fixture.addUnreachableHost()));
        auto *empty = w->findChild<QWidget *>(QStringLiteral("tunnelEmpty"));
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->height(), 100);
        QCOMPARE(labelText(w, "tunnelEmptyText"), QStringLiteral("暂无转发配置"));
        QVERIFY(!w->findChild<QScrollArea *>(QStringLiteral("tunnelListBox"))->isVisible());
        QCOMPARE(labelText(w, "tunnelTitle"), QStringLiteral("端口转发"));
    }

    void explanationLine()
    {
        TunnelWidget *w = dialog(idleTab(fixture.addUnreachableHost()));
        // A new dialog starts with the local type and the ports 3307 and 3306. The line names the
        // listening side first, so switching to remote swaps the order: it then goes from 3306 on
        // the server to 3307 here.
        QCOMPARE(labelText(w, "tunnelTips"), QStringLiteral("将本地端口: 3307 上的连接转发至服务器的: 3306 端口"));
        press(w, "remoteTypeButton");
        QCOMPARE(labelText(w, "tunnelTips"), QStringLiteral("将服务器端口: 3306 上的连接转发至本地的: 3307 端口"));
        QVERIFY(w->findChild<QToolButton *>(QStringLiteral("remoteTypeButton"))->isChecked());
        QVERIFY(!w->findChild<QToolButton *>(QStringLiteral("localTypeButton"))->isChecked());
        // The ports as typed, untrimmed; the remark does not count.
        field(w, "remotePortField")->setText(QStringLiteral(" 80"));
        field(w, "remarkField")->setText(QStringLiteral("db"));
        QCOMPARE(labelText(w, "tunnelTips"), QStringLiteral("将服务器端口:  80 上的连接转发至本地的: 3307 端口"));
        press(w, "localTypeButton");
        QCOMPARE(labelText(w, "tunnelTips"), QStringLiteral("将本地端口: 3307 上的连接转发至服务器的:  80 端口"));
        // The type in the state goes back to 0 with the button, so the line and the value that
        // would be saved agree.
        QCOMPARE(w->state()->type, 0);
    }

    // The saved forward is the same each time except for name and type. Type "0" is written from
    // the local to the remote side, and anything else the other way round, so "7" reads like "1".
    // An empty name is replaced by a placeholder text.
    void rows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("line");
        QTest::newRow("local") << "db"
                               << "0"
                               << "db"
                               << "1: 本地的127.0.0.1:3307 → 转发至远程的10.0.0.5:3306";
        QTest::newRow("remote") << ""
                                << "1"
                                << "暂无备注"
                                << "1: 远程的10.0.0.5:3306 → 转发至本地的127.0.0.1:3307";
        QTest::newRow("other type reads as remote") << "x"
                                                    << "7"
                                                    << "x"
                                                    << "1: 远程的10.0.0.5:3306 → 转发至本地的127.0.0.1:3307";
        // A remark of spaces is kept as it is.
        QTest::newRow("spaces") << "  "
                                << "0"
                                << "  "
                                << "1: 本地的127.0.0.1:3307 → 转发至远程的10.0.0.5:3306";
        // Markup in a name stays text.
        QTest::newRow("markup") << "<b>x</b>"
                                << "0"
                                << "<b>x</b>"
                                << "1: 本地的127.0.0.1:3307 → 转发至远程的10.0.0.5:3306";
    }
    void rows()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, shownName);
        QFETCH(QString, line);
        const auto host = fixture.addUnreachableHost();
        saveForward(host->id, name, type);
        // Another host's forward is not listed.
        saveForward(QStringLiteral("other"), QStringLiteral("elsewhere"), QStringLiteral("0"));
        TunnelWidget *w = dialog(idleTab(host));
        // Two forwards are stored but one row is expected, as the dialog lists by host id.
        QCOMPARE(w->findChildren<QWidget *>(QStringLiteral("forwardRow")).size(), 1);
        QCOMPARE(labelText(w, "forwardRowName"), shownName);
        QCOMPARE(labelText(w, "forwardRowText"), line);
        // Plain text format is what keeps a name such as <b>x</b> from being drawn in bold: a
        // label left to detect the format itself would take it for rich text.
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("forwardRowName"))->textFormat(), Qt::PlainText);
        auto *list = w->findChild<QScrollArea *>(QStringLiteral("tunnelListBox"));
        QVERIFY(list->isVisible());
        // The list takes its height from its rows within these limits; a single row still gets at
        // least 100.
        QVERIFY(list->height() >= 100 && list->height() <= 280);
    }

    // Twelve rows need more room than the list may take, so its height stops at the upper limit of
    // 280 and the rest is reached by scrolling.
    void manyRowsScroll()
    {
        const auto host = fixture.addUnreachableHost();
        for (int i = 0; i < 12; ++i)
            saveForward(host->id, QString::number(i), QStringLiteral("0"));
        TunnelWidget *w = dialog(idleTab(host));
        QTRY_COMPARE(w->findChildren<QWidget *>(QStringLiteral("forwardRow")).size(), 12);
        QCOMPARE(w->findChild<QScrollArea *>(QStringLiteral("tunnelListBox"))->height(), 280);
        QStringList lines;
        // Takes the part before the first colon, which is the row's number: "12: ..." gives "12".
        // Finding 12 shows that the numbers run up to the last row.
        for (QLabel *l : w->findChildren<QLabel *>(QStringLiteral("forwardRowText")))
            lines << l->text().section(u':', 0, 0);
        QVERIFY(lines.contains(QStringLiteral("12")));
    }

    // Each of the four fields is blanked in turn while the others keep their defaults. The remark
    // is not in the table, since a forward may go without one.
    void missingInput_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::newRow("local address") << "localIPField";
        QTest::newRow("local port") << "localPortField";
        QTest::newRow("target address") << "remoteHostField";
        QTest::newRow("target port, spaces only") << "remotePortField";
    }
    void missingInput()
    {
        QFETCH(QString, fieldName);
        TunnelWidget *w = dialog(idleTab(fixture.addUnreachableHost()));
        // Three spaces and not an empty text: the check must look at the trimmed input, although
        // the explanation line shows it untrimmed.
        w->findChild<QLineEdit *>(fieldName)->setText(QStringLiteral("   "));
        press(w, "forwardButton");
        // Compared at once, as the check runs inside the click. Exactly one toast shows that the
        // press stops there and reports no start as well.
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().title, QStringLiteral("请补充完整内容"));
        QCOMPARE(toasts.first().text, QStringLiteral("请补充完整内容"));
        QCOMPARE(toasts.first().kind, ToastKind::Warning);
        // A forward the press had started has run by then.
        QVERIFY(passLoopTurns());
        QVERIFY(forwards->state->forwards.isEmpty());
    }

    void addingWaitsForTheStart()
    {
        startPeer();
        // The target of the forward. It sends back what it gets, so data that returns must have
        // gone through the tunnel.
        EchoPeer echo;
        QVERIFY(echo.start());
        const auto tab = fixture.open(fixture.addHost(*peer));
        QVERIFY(tab && tab->sshClient());
        TunnelWidget *w = dialog(tab);

        // A taken port: an error toast with the name and why, never the success message.
        QTcpServer holder;
        // Port 0 lets the system choose a free one. The server stays alive until the end of the
        // test, so this port remains taken throughout.
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        field(w, "localPortField")->setText(QString::number(holder.serverPort()));
        field(w, "remotePortField")->setText(QString::number(echo.port()));
        field(w, "remarkField")->setText(QStringLiteral("db"));
        press(w, "forwardButton");
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 20000);
        QCOMPARE(toasts.first().title, QStringLiteral("提示"));
        QCOMPARE(toasts.first().kind, ToastKind::Error);
        // The remark stands in brackets in front of the reason, and the reason names the port, so
        // the user can tell which forward failed and why.
        QVERIFY2(toasts.first().text.startsWith(QStringLiteral("[db]:")), qPrintable(toasts.first().text));
        QVERIFY(toasts.first().text.contains(QString::number(holder.serverPort())));
        // The record is kept, as saved, and listed.
        QTRY_COMPARE(w->findChildren<QWidget *>(QStringLiteral("forwardRow")).size(), 1);

        // A free port: the success message comes once the port is bound.
        toasts.clear();
        const quint16 entry = unusedPort();
        bool boundAtMessage = false;
        // Tries to bind the same port while the message is being raised: a failure means that the
        // forward already holds it. A check made after the wait could pass even if the message had
        // come too early.
        onToast = [&](const ShownToast &) {
            QTcpServer probe;
            boundAtMessage = !probe.listen(QHostAddress::LocalHost, entry);
        };
        field(w, "localPortField")->setText(QString::number(entry));
        // The second forward has no remark, which later makes its warning differ from the one for
        // "db".
        field(w, "remarkField")->clear();
        press(w, "forwardButton");
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 20000);
        QCOMPARE(toasts.first().title, QStringLiteral("提示"));
        QCOMPARE(toasts.first().text, QStringLiteral("该隧道已启动"));
        QCOMPARE(toasts.first().kind, ToastKind::Success);
        QVERIFY(boundAtMessage);
        // The callback refers to locals and would overwrite the result on later toasts, so it is
        // removed before the deletions raise theirs.
        onToast = {};
        QTRY_COMPARE(w->findChildren<QWidget *>(QStringLiteral("forwardRow")).size(), 2);

        // Deleting the rows: the warning names what stops later, and the forward serves on.
        toasts.clear();
        // Holds pointers to the buttons of the present rows. The list is built anew after a
        // deletion, so the second button is looked up again and not taken from here.
        auto buttons = w->findChildren<QToolButton *>(QStringLiteral("deleteForwardButton"));
        buttons.first()->click();
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 10000);
        QCOMPARE(toasts.first().kind, ToastKind::Warning);
        QTRY_COMPARE(w->findChildren<QWidget *>(QStringLiteral("forwardRow")).size(), 1);
        w->findChild<QToolButton *>(QStringLiteral("deleteForwardButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 2, 10000);
        // The rows come in record-key order (random ids), so either may go first.
        const QSet<QString> warnings{toasts.first().text, toasts.last().text};
        // Compared as a set because the order is open. The nameless forward gives the bare
        // sentence with nothing in front, and "db" is warned about although its start had failed.
        QCOMPARE(warnings, (QSet<QString>{QStringLiteral("db将在该终端关闭后停止"), QStringLiteral("将在该终端关闭后停止")}));
        QTRY_VERIFY(w->findChild<QWidget *>(QStringLiteral("tunnelEmpty"))->isVisible());
        // The records are gone from the logic as well, so the connection made next cannot come
        // from a forward that is still stored.
        QVERIFY(forwards->getForwardsByHostUUID(tab->host->id).isEmpty());

        // A new connection to the deleted forward's port must still reach the echo server and
        // bring the text back: deleting removes the record and leaves the running listener alone.
        EchoClient client;
        QVERIFY(client.connectTo(entry));
        client.send(QByteArrayLiteral("still here"), true);
        QTRY_VERIFY_WITH_TIMEOUT(client.ended, 20000);
        QCOMPARE(client.answer, QByteArrayLiteral("still here"));
    }

    // The page with a live tab, its status bar and the dialog opened from the bar's tunnel
    // item. With TAVRIX_SCREENSHOT_DIR set, both are saved there to be looked at.
    void fromTheStatusBarOfALiveTab()
    {
        startPeer();
        const auto host = fixture.addHost(*peer);
        QVERIFY(host);
        auto saved = std::make_shared<ForwardModel>();
        saved->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        saved->hostUUID = host->id;
        saved->name = QStringLiteral("数据库");
        saved->type = QStringLiteral("0");
        saved->localIP = QStringLiteral("127.0.0.1");
        // A free port lets this forward start with the tab, whatever else is running on the
        // machine.
        saved->localPort = QString::number(unusedPort());
        saved->remoteHost = QStringLiteral("127.0.0.1");
        saved->remotePort = QStringLiteral("3306");
        QVERIFY(QCoro::waitFor(forwards->addForward(saved)).ok());
        // Opened after the forward is stored, so that the tab finds it on its host.
        const auto tab = fixture.open(host);
        QVERIFY(tab && tab->sshClient());
        auto *page = new TermPage(fixture.window);
        page->setGeometry(fixture.window->rect());
        page->show();
        auto *bar = shownIn<SupervisoryControl>(fixture.window);
        QVERIFY(bar);
        // The bar may be visible before it has been given the tab, so its model is waited for
        // before its items are checked.
        QTRY_COMPARE(bar->termModel(), tab);
        auto *tunnels = bar->findChild<BreathingIcon *>(QStringLiteral("tunnelButton"));
        // The item pulses for a host with a saved forward, before the dialog has been opened.
        QVERIFY(tunnels->isPulsing());
        // A round trip through the shell shows that the tab is live and puts known text on the
        // terminal before the picture is taken.
        typeLine(*tab, QStringLiteral("echo ready"));
        QVERIFY(waitForLine(*tab, QStringLiteral("ready")));
        const QString folder = qEnvironmentVariable("TAVRIX_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            // The pulsing icon's animation never ends: the picture waits a moment for it.
            QTest::qWait(300);
            QVERIFY(fixture.window->grab().save(folder + QStringLiteral("/term-status-bar.png")));
        }

        // A real mouse click at the middle of the icon, unlike press(), so the icon's own mouse
        // handling is tested too.
        QTest::mouseClick(tunnels, Qt::LeftButton, {}, tunnels->rect().center());
        auto *dialog = shownIn<TunnelWidget>(fixture.window);
        QVERIFY(dialog);
        // The dialog must belong to the tab of this bar, as it shows and starts forwards for that
        // tab.
        QCOMPARE(dialog->termModel, tab);
        QTRY_COMPARE(dialog->findChildren<QWidget *>(QStringLiteral("forwardRow")).size(), 1);
        if (!folder.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(fixture.window->grab().save(folder + QStringLiteral("/tunnel-dialog.png")));
        }
    }
};

} // namespace

// The test class sits in the unnamed namespace, which is still visible here, as the main function
// is made in the same source file.
QTEST_MAIN(TestTunnelWidget)
#include "tst_tunnelwidget.moc"
