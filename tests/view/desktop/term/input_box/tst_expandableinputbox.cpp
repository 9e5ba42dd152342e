/*
 * Drives the box that sends one typed line to every open terminal tab, using tabs with no shell
 * behind them. The box and the recording tabs share one TermState, so tabs added after the box was
 * built are still reached. Text goes from the field through sendAllIterm to each tab's terminal,
 * whose output handler notes the bytes and the order. Every test gets a new window and new tabs; a
 * second line edit in that window is there to take the focus away from the field.
 */
#include "core/model/HostModel.h"
#include "core/session/TermModel.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "view/desktop/term/input_box/ExpandableInputBox.h"
#include "view/desktop/term/logic/TermState.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace tavrix;

namespace {

// Tabs without connections in both rows; what each would send to its shell is recorded,
// and the order in which the tabs were reached.
struct Tabs {
    std::shared_ptr<TermState> state = std::make_shared<TermState>();
    // Bytes are appended under the tab's key, so a line sent twice shows up doubled.
    QMap<QString, QByteArray> sent;
    // One entry for each call of an output handler, not for each tab: the size also tells how many
    // writes there were.
    QStringList reached;

    std::shared_ptr<TermModel> add(int group, const QString &key, bool bracketed = false)
    {
        auto terminal = std::make_unique<TerminalModel>();
        // Takes the raw pointer before the terminal is moved into the model. The object stays
        // where it is on the heap, so the pointer remains good.
        auto controller = std::make_unique<TerminalController>(terminal.get());
        auto model = std::make_shared<TermModel>(std::move(terminal), std::make_shared<HostModel>(), key,
                                                 std::move(controller), nullptr);
        // Feeds the terminal the sequence with which a shell turns bracketed paste on, as if it
        // had been printed.
        if (bracketed)
            model->terminal()->write(QByteArrayView("\x1b[?2004h"));
        // The handler keeps a pointer to this struct, so a Tabs object must not be moved or
        // destroyed while its tabs can still write.
        model->terminal()->setOutputHandler([this, key](QByteArrayView b) {
            sent[key].append(b.data(), b.size());
            reached.append(key);
        });
        state->row(group).insert(key, model);
        return model;
    }
};

// The unnamed namespace holds the test class too: the class keeps the helpers above as
// members, and a class of external linkage must not hold a type of that namespace.

class TestExpandableInputBox : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    std::unique_ptr<Tabs> tabs;
    // A child of the window and deleted with it; the pointer is stale from cleanup until the next
    // init.
    ExpandableInputBox *box = nullptr;
    QLineEdit *elsewhere = nullptr;

private Q_SLOTS:
    void init()
    {
        tabs = std::make_unique<Tabs>();
        window = std::make_unique<QWidget>();
        // Leaves room for the open box: it starts at x 10 and grows to 450, well inside 800.
        window->resize(800, 100);
        box = new ExpandableInputBox(tabs->state, window.get());
        box->move(10, 10);
        elsewhere = new QLineEdit(window.get());
        elsewhere->setGeometry(10, 60, 200, 30);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Starts with the focus outside the box, so a test that waits for the field's focus sees
        // it gained.
        elsewhere->setFocus();
    }

    void cleanup()
    {
        // The window goes first and takes the box with it, while the state and the recorders the
        // box sends to still exist.
        window.reset();
        tabs.reset();
    }

    void startsCollapsed()
    {
        QVERIFY(!box->isExpanded());
        QCOMPARE(box->size(), QSize(42, 35));
        // Saves a picture only when the variable names a directory; the result of the test does
        // not depend on it.
        if (const QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR"); !dir.isEmpty())
            window->grab().save(dir + QStringLiteral("/input-box-closed.png"));
        QCOMPARE(box->toolTip(), QStringLiteral("发送命令到所有终端"));
        QVERIFY(!box->field()->isVisible());
    }

    void tapOpensAndFocuses()
    {
        // The point must lie inside the closed box, which is 42 by 35.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 17));
        QVERIFY(box->isExpanded());
        QVERIFY(box->field()->isVisible());
        QVERIFY(box->sendButton()->isVisible());
        QTRY_VERIFY(box->field()->hasFocus());
        QCOMPARE(box->field()->placeholderText(), QStringLiteral("在此处输入命令将发送到所有活动终端"));
        // The state changes at once but the width arrives later, so only the width is polled.
        QTRY_COMPARE(box->width(), 450);
        if (const QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR"); !dir.isEmpty())
            window->grab().save(dir + QStringLiteral("/input-box-open.png"));
        // A tap on the open box changes nothing.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(440, 17));
        QVERIFY(box->isExpanded());
        QCOMPARE(box->width(), 450);
    }

    void leavingTheField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("empty folds") << QString() << false;
        QTest::newRow("with text stays open") << QStringLiteral("ls") << true;
    }

    void leavingTheField()
    {
        QFETCH(QString, text);
        QFETCH(bool, staysOpen);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 17));
        // Without this wait the empty case could pass with a box that had never opened.
        QTRY_VERIFY(box->field()->hasFocus());
        box->field()->setText(text);
        elsewhere->setFocus();
        QTRY_VERIFY(elsewhere->hasFocus());
        // Read without waiting: once the other field has the focus, the choice to fold is already
        // made.
        QCOMPARE(box->isExpanded(), staysOpen);
        QTRY_COMPARE(box->width(), staysOpen ? 450 : 42);
    }

    void sendsOneLineToEveryTab_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("a command") << QStringLiteral("uptime") << QByteArray("uptime\n");
        QTest::newRow("empty: a bare line end") << QString() << QByteArray("\n");
        // The inner CR LF shrinks to one LF and a single LF is added at the end: four bytes in
        // all.
        QTest::newRow("CR LF becomes LF") << QStringLiteral("a\r\nb") << QByteArray("a\nb\n");
        QTest::newRow("utf-8") << QStringLiteral("echo 你好") << QByteArray("echo \xe4\xbd\xa0\xe5\xa5\xbd\n");
    }

    // Two tabs in the main row and one in the split row, the main row's keys not in
    // alphabetical order: opening order decides, main row first.
    void sendsOneLineToEveryTab()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        // Opened first and first by name, so an order by age across the rows or by key would
        // wrongly put it in front.
        tabs->add(1, QStringLiteral("a-split"));
        tabs->add(0, QStringLiteral("z-main"));
        tabs->add(0, QStringLiteral("m-main"), true);
        box->field()->setText(text);
        box->sendAllIterm();
        // The exact list also proves one write per tab; for the bracketed tab, markers and line
        // come together.
        QCOMPARE(tabs->reached, (QStringList{"z-main", "m-main", "a-split"}));
        QCOMPARE(tabs->sent.value("z-main"), line);
        QCOMPARE(tabs->sent.value("a-split"), line);
        // That shell switched bracketed paste on.
        QCOMPARE(tabs->sent.value("m-main"), QByteArray("\x1b[200~") + line + QByteArray("\x1b[201~"));
    }

    void enterAndTheButtonSend_data()
    {
        QTest::addColumn<bool>("button");
        QTest::newRow("Enter") << false;
        QTest::newRow("send button") << true;
    }

    void enterAndTheButtonSend()
    {
        QFETCH(bool, button);
        tabs->add(0, QStringLiteral("one"));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 17));
        QTRY_VERIFY(box->field()->hasFocus());
        QTest::keyClicks(box->field(), QStringLiteral("df -h"));
        if (button) {
            // The button may still be hidden or without width while the box opens, and a click
            // would then miss it.
            QTRY_VERIFY(box->sendButton()->isVisible() && box->sendButton()->width() > 0);
            QTest::mouseClick(box->sendButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(box->field(), Qt::Key_Return);
        }
        // No wait here: the line has gone out by the time the key or click event returns.
        QCOMPARE(tabs->sent.value("one"), QByteArray("df -h\n"));
        // The field empties a moment later and keeps the focus; the box stays open.
        QCOMPARE(box->field()->text(), QStringLiteral("df -h"));
        QTRY_VERIFY(box->field()->text().isEmpty());
        QTRY_VERIFY(box->field()->hasFocus());
        QVERIFY(box->isExpanded());
        // Checked last, after the field was emptied, so a second send in the meantime would be
        // counted.
        QCOMPARE(tabs->reached.size(), 1);
    }

    void sendsNowhereWithoutTabs()
    {
        box->field()->setText(QStringLiteral("ls"));
        box->sendAllIterm();
        QVERIFY(tabs->reached.isEmpty());
        // The field is emptied even though no tab took the line.
        QTRY_VERIFY(box->field()->text().isEmpty());
    }
};

} // namespace

QTEST_MAIN(TestExpandableInputBox)
#include "tst_expandableinputbox.moc"
