/*
 * Runs the terminal's key bindings against a view and judges each by its traces: bytes recorded
 * for the shell, the clipboard, the selection, the stored font size, the rows of tabs and the AI
 * questions. init() builds tab "k1" with a fresh view and recorder before each test function and
 * data row, and cleanup() takes them down. A test shapes the terminal or the shared state, presses
 * keys and compares. Effects that reach the settings store or a connection are waited for; the
 * others must be there when the key press returns.
 */
#include "ShortcutFixture.h"

#include "view/desktop/term/intent/TermActions.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace tavrix;
using namespace tavrix::test;

// The key bindings at work: synthetic key presses on a terminal view of a tab whose shell
// is a recorder of what the terminal sends.
class TestTermActions : public QObject {
    Q_OBJECT

    ShortcutFixture fixture;
    std::shared_ptr<HostModel> host;
    // Bytes that tab "k1" sends to its shell. A binding that takes a key leaves this empty; a key
    // that falls through shows up here.
    std::shared_ptr<QByteArray> sent;
    std::shared_ptr<TermModel> model;
    // A QPointer, because closing a tab may delete the view in the middle of a test; cleanup()
    // then deletes null, which does nothing.
    QPointer<TerminalView> view;
    QStringList questions;

    // A tab of the row shown in a terminal view with the key bindings installed.
    TerminalView *show(const std::shared_ptr<TermModel> &tab)
    {
        auto *v = new TerminalView(fixture.window);
        // Keeps the widget's size from changing the grid: ctrlASelectsTheBottomScreenful() counts
        // on 24 rows of 80 columns.
        v->setAutoResize(false);
        v->setGeometry(10, 10, 900, 600);
        v->setTerminal(tab->terminal(), tab->terminalController());
        TermActions::install(v, tab);
        v->show();
        v->setFocus();
        return v;
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // An earlier key may have closed the tab and taken the view with it.
        QVERIFY(view);
        QTest::keyClick(view.data(), key, modifiers);
    }

    // Feeds text in as output of the shell, not as typing. A new line needs "\r\n": the line feed
    // alone would not return to column 0.
    void write(const QString &text) { model->terminal()->write(QStringView(text)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    void init()
    {
        QVERIFY(fixture.start());
        host = fixture.addUnreachableHost();
        QVERIFY(host);
        QVERIFY(fixture.waitForKeyMap());
        sent = std::make_shared<QByteArray>();
        model = fixture.tab(TermLogic::MainRow, QStringLiteral("k1"), host, sent);
        view = show(model);
        questions.clear();
        TermActions::setAiQuestionSink([this](const QString &q) { questions.append(q); });
        // A marker: a test that still finds "before" knows that nothing was copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    void cleanup()
    {
        // The sink is set through a static call and captures this object, so it is taken out
        // before the tab and the fixture go.
        TermActions::setAiQuestionSink(nullptr);
        delete view.data();
        model.reset();
        fixture.stop();
    }

    void ctrlShiftCCopiesAndCtrlCReachesTheShell()
    {
        write(QStringLiteral("first line\r\nsecond line"));
        sent->clear();
        press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        // Without a selection: the whole buffer, the empty screen lines below the text too.
        QCOMPARE(QGuiApplication::clipboard()->text(), model->terminal()->bufferText());
        // The line feed after "second line" shows that the copy runs on into the empty lines below
        // the text.
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("first line\nsecond line\n")));
        QVERIFY(sent->isEmpty());

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        press(Qt::Key_C, Qt::ControlModifier);
        // Ctrl keeps the low five bits of the letter: C is 0x43, and 0x43 & 0x1f is 3.
        QCOMPARE(*sent, QByteArray("\x03"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void copyTakesTheSelection()
    {
        write(QStringLiteral("alpha beta"));
        // The end column is exclusive: in "alpha beta" the b is at column 6 and the last a at 9,
        // so 6 to 10 is "beta".
        model->terminalController()->setSelection(TerminalRange{{0, 6}, {0, 10}});
        press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("beta"));
    }

    void pasteSendsLineFeeds_data()
    {
        QTest::addColumn<bool>("bracketed");
        QTest::addColumn<QByteArray>("expected");
        // Each "\r\n" of the clipboard goes out as one "\n", with or without the bracketing marks.
        QTest::newRow("plain") << false << QByteArray("ls\nwho\n");
        QTest::newRow("bracketed") << true << QByteArray("\x1b[200~ls\nwho\n\x1b[201~");
    }
    void pasteSendsLineFeeds()
    {
        QFETCH(bool, bracketed);
        QFETCH(QByteArray, expected);
        // The shell's request for bracketed paste, mode 2004. It is written before the recorder is
        // cleared, so only the paste is compared.
        if (bracketed)
            write(QStringLiteral("\x1b[?2004h"));
        sent->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("ls\r\nwho\r\n"));
        press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(*sent, expected);
    }

    void pasteOfAnEmptyClipboardSendsNothing()
    {
        // init() left "before" on the clipboard, which would be pasted otherwise.
        QGuiApplication::clipboard()->clear();
        sent->clear();
        press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(sent->isEmpty());
    }

    void ctrlASelectsTheBottomScreenful()
    {
        QString lines;
        // The last line gets no line break; with one, the cursor would open a further line and the
        // count would be 501.
        for (int i = 0; i < 500; ++i)
            lines += QStringLiteral("line %1").arg(i) + (i < 499 ? QStringLiteral("\r\n") : QString());
        write(lines);
        QCOMPARE(model->terminal()->lineCount(), 500);
        QCOMPARE(model->terminal()->rows(), 24);
        sent->clear();
        press(Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A is taken by the binding and does not reach the shell as a control character.
        QVERIFY(sent->isEmpty());
        const auto selection = model->terminalController()->selection();
        QVERIFY(selection);
        // The last 24 of 500 lines: 500 - 24 = 476 up to 499. The end column 80 is one past the
        // last cell.
        QCOMPARE(selection->begin.line, 476);
        QCOMPARE(selection->begin.col, 0);
        QCOMPARE(selection->end.line, 499);
        QCOMPARE(selection->end.col, 80);
    }

    void aiAsksTheSelectionOrHello()
    {
        // Pressed with nothing selected, so the greeting is asked. The second press finds columns
        // 0 to 9 selected, the nine characters of "disk full".
        press(Qt::Key_R, Qt::ControlModifier);
        write(QStringLiteral("disk full"));
        model->terminalController()->setSelection(TerminalRange{{0, 0}, {0, 9}});
        press(Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(questions, (QStringList{QStringLiteral("你好"), QStringLiteral("disk full")}));
    }

    void fontSize_data()
    {
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<bool>("bigger");
        QTest::addColumn<double>("after");
        // A press moves the size by 1 and then holds it within 6 to 72: 16 gives 17, 100 - 1 = 99
        // gives 72, and 2 + 1 = 3 gives 6.
        QTest::newRow("16 bigger") << QVariant(qint64(16)) << true << 17.0;
        QTest::newRow("16 smaller") << QVariant(qint64(16)) << false << 15.0;
        QTest::newRow("72 stays 72") << QVariant(qint64(72)) << true << 72.0;
        QTest::newRow("6 stays 6") << QVariant(qint64(6)) << false << 6.0;
        QTest::newRow("100 comes back into range") << QVariant(qint64(100)) << false << 72.0;
        QTest::newRow("2 comes back into range") << QVariant(qint64(2)) << true << 6.0;
    }
    void fontSize()
    {
        QFETCH(QVariant, before);
        QFETCH(bool, bigger);
        QFETCH(double, after);
        QVERIFY(fixture.store(QStringLiteral("term_font_size"), before));
        press(bigger ? Qt::Key_Equal : Qt::Key_Minus, Qt::ControlModifier);
        // Waits for the type, not the value: the size is stored as an integer and written back as
        // a real number. In the row "72 stays 72" the value would match before anything was
        // written.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.stored(QStringLiteral("term_font_size")).typeId(), int(QMetaType::Double), 20000);
        QCOMPARE(fixture.stored(QStringLiteral("term_font_size")).toDouble(), after);
        QVERIFY(sent->isEmpty());
    }

    void ctrlEqualsTwiceGives18()
    {
        QVERIFY(fixture.store(QStringLiteral("term_font_size"), QVariant(qint64(16))));
        press(Qt::Key_Equal, Qt::ControlModifier);
        // The second press must start from the stored 17.0, so the first write has to be finished.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.stored(QStringLiteral("term_font_size")), QVariant(17.0), 20000);
        press(Qt::Key_Equal, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.stored(QStringLiteral("term_font_size")), QVariant(18.0), 20000);
        // The merge keeps the real number, and the settings list shows it.
        const auto listed = [&] {
            for (const auto &item : fixture.configs->state->configs.value())
                if (item->name == QLatin1String("term_font_size"))
                    return item->value;
            // An invalid value differs from 18, so the wait below goes on until the item is
            // listed.
            return QVariant();
        };
        QTRY_COMPARE_WITH_TIMEOUT(listed(), QVariant(18.0), 20000);
    }

    void fontSizeNotStoredOrNotANumberStaysAsItIs()
    {
        QVERIFY(fixture.store(QStringLiteral("term_font_size"), QStringLiteral("big")));
        // Called directly instead of by key: nothing is expected to change, so after a key press
        // there would be nothing to wait for. The result tells that the call is done.
        TVX_OK(TermActions::changeFontSize(fixture.configs, 1));
        QCOMPARE(fixture.stored(QStringLiteral("term_font_size")), QVariant(QStringLiteral("big")));
        TVX_OK(fixture.configBox().remove(QStringLiteral("term_font_size")));
        TVX_OK(TermActions::changeFontSize(fixture.configs, 1));
        QVERIFY(!fixture.stored(QStringLiteral("term_font_size")).isValid());
    }

    void tabsSwitchAndClose()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("k2"), host);
        fixture.tab(TermLogic::MainRow, QStringLiteral("k3"), host);
        auto &state = *fixture.term->state;
        // Starts from the first of three tabs, wherever adding the others left the current key.
        state.currentKey.set(QStringLiteral("k1"));
        press(Qt::Key_Tab, Qt::AltModifier);
        QCOMPARE(state.currentKey.value(), QStringLiteral("k2"));
        // Alt+Q goes backwards and wraps round: from "k2" to "k1", then to "k3" at the other end.
        press(Qt::Key_Q, Qt::AltModifier);
        press(Qt::Key_Q, Qt::AltModifier);
        QCOMPARE(state.currentKey.value(), QStringLiteral("k3"));
        QVERIFY(sent->isEmpty());
        // The view's own tab closes, whichever tab is current.
        press(Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(state.terms.keys(), (QStringList{QStringLiteral("k2"), QStringLiteral("k3")}));
    }

    void closingDeletesTheViewSafely()
    {
        auto &state = *fixture.term->state;
        // As the terminal page does: the view of a closed tab goes at once.
        QObject::connect(&state.terms, &ObservableBase::changed, view.data(), [this, &state] {
            // Runs inside the key press that closes the tab, so the view dies while its own key
            // event is still being handled. The binding must not touch the view after removing the
            // tab.
            if (!state.terms.contains(QStringLiteral("k1")))
                delete view.data();
        });
        press(Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!view);
        QVERIFY(state.terms.isEmpty());
    }

    void ctrlNOpensTheHostAgainInTheMainRow_data()
    {
        QTest::addColumn<int>("group");
        QTest::newRow("from the main row") << int(TermLogic::MainRow);
        QTest::newRow("from the split row") << int(TermLogic::SplitRow);
    }
    void ctrlNOpensTheHostAgainInTheMainRow()
    {
        QFETCH(int, group);
        // Added for both data rows, so the counts below are the same whichever row the key is
        // pressed in.
        auto split = fixture.tab(TermLogic::SplitRow, QStringLiteral("s1"), host);
        if (group == TermLogic::SplitRow) {
            // The view of "k1" goes first; from here on the keys reach a view of the split tab.
            delete view.data();
            view = show(split);
        }
        press(Qt::Key_N, Qt::ControlModifier);
        auto &state = *fixture.term->state;
        // "k1" and the newly opened tab; the split row keeps its one tab even when the key came
        // from there.
        QCOMPARE(state.terms.size(), 2);
        QCOMPARE(state.splitTerms.size(), 1);
        const auto opened = state.terms.value(state.terms.keys().last());
        QCOMPARE(opened->host, host);
        QCOMPARE(state.currentKey.value(), opened->tabKey);
        // The host points at a closed port: the opening fails at once, and ends before the test.
        QTRY_COMPARE_WITH_TIMEOUT(opened->termStatus.value(), TermModel::StatusFailed, 20000);
    }

    void helpShowsTheOverlay()
    {
        press(Qt::Key_F1, Qt::ControlModifier);
        QWidget *overlay = fixture.term->state->shortcutOverlay;
        QVERIFY(overlay);
        QVERIFY(overlay->isVisible());
    }

    void aChangedBindingWorksAtOnce()
    {
        auto &state = *fixture.term->state;
        // Entry 1 is the copy binding. Without Shift it becomes Ctrl+C, and the installed view
        // must follow without another install().
        ShortcutModel copy = state.shortcutModels.at(1);
        copy.isShiftEnabled = false;
        fixture.term->updateShortcutModel(1, copy);
        write(QStringLiteral("text"));
        sent->clear();
        press(Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("text\n")));
        QVERIFY(sent->isEmpty());
        // Ctrl+Shift+C is no binding any more: it goes to the terminal like any Ctrl key.
        press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(*sent, QByteArray("\x03"));
    }

    void tabRecordedByTheEditorKeepsSwitching()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("k2"), host);
        auto &state = *fixture.term->state;
        state.currentKey.set(QStringLiteral("k1"));
        // Entry 6 switches to the next tab; the name "Tab" must match the same key as before.
        ShortcutModel next = state.shortcutModels.at(6);
        next.targetKey = QStringLiteral("Tab");
        fixture.term->updateShortcutModel(6, next);
        press(Qt::Key_Tab, Qt::AltModifier);
        QCOMPARE(state.currentKey.value(), QStringLiteral("k2"));
        // Shift+Alt+Tab is not Alt+Tab.
        sent->clear();
        // Qt reports Shift+Tab as Key_Backtab. With two tabs a switch in either direction would
        // land on "k1", so staying on "k2" rules out both.
        press(Qt::Key_Backtab, Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(state.currentKey.value(), QStringLiteral("k2"));
    }

    void anEmptyKeyFiresOnNothing()
    {
        auto &state = *fixture.term->state;
        ShortcutModel copy = state.shortcutModels.at(1);
        // Ctrl and Shift stay set in the binding; without a key they must not match every
        // Ctrl+Shift press.
        copy.targetKey.clear();
        fixture.term->updateShortcutModel(1, copy);
        write(QStringLiteral("text"));
        press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void autoRepeatFires()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("k2"), host);
        fixture.tab(TermLogic::MainRow, QStringLiteral("k3"), host);
        auto &state = *fixture.term->state;
        state.currentKey.set(QStringLiteral("k1"));
        QTest::keyPress(view.data(), Qt::Key_Tab, Qt::AltModifier);
        // Built by hand to set the auto-repeat flag, the last argument. The first press goes to
        // "k2", the repeat to "k3", and the release moves nothing.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Tab, Qt::AltModifier, QString(), true);
        QCoreApplication::sendEvent(view.data(), &repeat);
        QTest::keyRelease(view.data(), Qt::Key_Tab, Qt::AltModifier);
        QCOMPARE(state.currentKey.value(), QStringLiteral("k3"));
    }

    void installingAgainReplaces()
    {
        // init() has installed the bindings already. Two sets side by side would ask the question
        // twice for one press.
        TermActions::install(view.data(), model);
        QCOMPARE(view->findChildren<TermActions *>().size(), 1);
        press(Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(questions.size(), 1);
    }
};

QTEST_MAIN(TestTermActions)
#include "tst_termactions.moc"
