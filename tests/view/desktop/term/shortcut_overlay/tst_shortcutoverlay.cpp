/*
 * Clicks and types into the shortcut overlay in a real window and checks what becomes of each
 * change. A change made in a cell goes into the binding list held by the controller's state, from
 * there back into the redrawn cell, and some time later into the stored settings, so tests read
 * the first two at once and poll the third. One index addresses both a cell and its binding. Each
 * test gets its own controller, terminal tab and view, and the window must have its final size
 * before that controller is made.
 */
#include "view/desktop/term/intent/ShortcutFixture.h"

#include "view/desktop/term/intent/TermActions.h"
#include "view/desktop/term/shortcut_overlay/ShortcutOverlay.h"
#include "view/desktop/term/shortcut_overlay/ShortcutWidget.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

using namespace tavrix;
using namespace tavrix::test;
using shortcut_editor::ShortcutCell;

// The shortcut overlay and its key editor over a window with one terminal tab, whose key
// bindings are installed as the terminal page installs them.
class TestShortcutOverlay : public QObject {
    Q_OBJECT

    ShortcutFixture fixture;
    std::shared_ptr<TermModel> model;
    // A guarded pointer, as the view is a child of the window: it turns null by itself if the view
    // is destroyed from elsewhere.
    QPointer<TerminalView> view;

    // Goes through fixture.term on each call, because init() puts another controller there; a
    // reference kept from before would belong to the old one.
    TermState &state() { return *fixture.term->state; }
    // Null until the overlay has been made, and also if the state holds a widget of another class.
    ShortcutOverlay *overlay() { return qobject_cast<ShortcutOverlay *>(state().shortcutOverlay.data()); }
    // Needs an overlay that was opened before, as overlay() is not checked for null here; the
    // index runs from 0 to 10.
    ShortcutCell *cell(int index) { return overlay()->editor()->cells().at(index); }

    // Reads the saved text, not the live state. Saving finishes after the change in the state, so
    // tests wait on this with a timeout.
    QString storedBindings() { return fixture.stored(QStringLiteral("shortcuts")).toString(); }

    // Opens the overlay and waits until it shows.
    ShortcutOverlay *open()
    {
        // Goes through the controller, as the application does, rather than making the panel
        // directly. The result is null if no overlay came of it or the window was not exposed in
        // time, so callers check it before they touch a cell.
        fixture.term->showShortcutOverlayWidget();
        ShortcutOverlay *o = overlay();
        if (o && !QTest::qWaitForWindowExposed(fixture.window))
            return nullptr;
        return o;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    void init()
    {
        QVERIFY(fixture.start());
        // The geometry checks below are worked out from this size, so a change here changes their
        // numbers as well.
        fixture.window->resize(1300, 800);
        QTRY_COMPARE(fixture.window->size(), QSize(1300, 800));
        fixture.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.window));
        // The controller measures the overlay's first height when it is made.
        ServiceContainer::instance().remove<TermLogic>();
        fixture.term = ServiceContainer::instance().ensure<TermLogic>();
        // The factory belongs to the controller just made, so it has to be set again for each
        // test, before the overlay is first asked for.
        fixture.term->setShortcutOverlayFactory(ShortcutOverlay::factory());
        QVERIFY(fixture.waitForKeyMap());
        auto host = std::make_shared<HostModel>();
        host->id = QStringLiteral("h1");
        host->username = QStringLiteral("ops");
        model = fixture.tab(TermLogic::MainRow, QStringLiteral("k1"), host);
        view = new TerminalView(fixture.window);
        view->setGeometry(0, 0, 1300, 800);
        view->setTerminal(model->terminal(), model->terminalController());
        // The text begins with the prompt because the copy test recognises copied terminal content
        // by its first characters, "ops@server".
        model->terminal()->write(QStringView(u"ops@server:~$ ls /var/log\r\nauth.log  syslog  kern.log\r\nops@server:~$ "));
        // The tests send Ctrl+F1, Ctrl+C and Alt+Tab to this view and rely on these actions to
        // answer them.
        TermActions::install(view, model);
        view->show();
        view->setFocus();
    }

    void cleanup()
    {
        // Deletes nothing when init() failed before the view was made, as the pointer is then
        // null. The view goes before the model whose terminal it shows.
        delete view.data();
        model.reset();
        fixture.stop();
    }

    void firstCallShowsTheElevenBindings()
    {
        QVERIFY(!state().shortcutOverlay);
        ShortcutOverlay *o = open();
        QVERIFY(o);
        QVERIFY(o->isVisible());
        QCOMPARE(o->editor()->cells().size(), 11);
        for (int i = 0; i < 11; ++i) {
            QCOMPARE(cell(i)->index(), i);
            // Cells follow the order of the bindings. The other tests count on it: 0 is help on
            // F1, 1 is copy on C, 4 is on R and 6 is on Tab.
            QCOMPARE(cell(i)->binding(), state().shortcutModels.at(i));
        }
        QCOMPARE(cell(1)->keyBox()->shownText(), QStringLiteral("C"));
        QCOMPARE(cell(6)->keyBox()->shownText(), QStringLiteral("TAB"));
        QVERIFY(cell(1)->ctrlButton()->property("on").toBool());
        QVERIFY(cell(1)->shiftButton()->property("on").toBool());
        QVERIFY(!cell(1)->altButton()->property("on").toBool());
        // 800 wide, 0.6 of the window high, centred.
        QCOMPARE(o->geometry(), QRect(250, 160, 800, 480));
        QCOMPARE(QApplication::focusWidget(), o);
        // Two columns, each cell four times as wide as high.
        const QRect first = cell(0)->geometry();
        // Four times a whole height moves in steps of 4, so the margin only allows for rounding: a
        // cell 390 wide passes with a height of 97 or 98.
        QVERIFY2(qAbs(first.width() - 4 * first.height()) < 4, qPrintable(QStringLiteral("%1 x %2").arg(first.width()).arg(first.height())));
        // right() and bottom() name the last pixel inside a QRect, so one more is the first pixel
        // outside: the cells touch without a gap and fill row by row.
        QCOMPARE(cell(1)->geometry().left(), first.right() + 1);
        QCOMPARE(cell(2)->geometry().top(), first.bottom() + 1);
    }

    void secondCallOnlyRedraws()
    {
        ShortcutOverlay *o = open();
        QVERIFY(o);
        // Takes the focus off the panel first, otherwise the check below could not tell whether
        // the second call had moved it.
        view->setFocus();
        fixture.term->showShortcutOverlayWidget();
        QCOMPARE(overlay(), o);
        QVERIFY(o->isVisible());
        // The focus is not moved while the panel is shown.
        QCOMPARE(QApplication::focusWidget(), view.data());
        // Searches the whole window, so a second panel would be found even if the state no longer
        // pointed to it.
        QCOMPARE(fixture.window->findChildren<ShortcutOverlay *>().size(), 1);
    }

    void closeHidesAndHelpShowsAgain()
    {
        ShortcutOverlay *o = open();
        QVERIFY(o);
        QTest::mouseClick(o->closeButton(), Qt::LeftButton);
        // A height of 0 is what hides the panel; the widget itself is not destroyed.
        QCOMPARE(state().shortcutOverlayHeight.value(), 0.0);
        QVERIFY(!o->isVisible());
        // Still there, kept for the next time.
        QCOMPARE(overlay(), o);

        // Resized while the panel is hidden, to show that the next call measures the window anew:
        // 0.6 * 700 = 420 high, with the top at (700 - 420) / 2 = 140.
        fixture.window->resize(1300, 700);
        QTRY_COMPARE(fixture.window->size(), QSize(1300, 700));
        view->setFocus();
        QTest::keyClick(view.data(), Qt::Key_F1, Qt::ControlModifier);
        QVERIFY(o->isVisible());
        QCOMPARE(state().shortcutOverlayHeight.value(), 0.6 * 700);
        QCOMPARE(o->geometry(), QRect(250, 140, 800, 420));
        QCOMPARE(QApplication::focusWidget(), o);
    }

    void heightThatIsNotANumberShowsAgain()
    {
        ShortcutOverlay *o = open();
        QVERIFY(o);
        // NaN compares unequal to every number, 0 included, so a plain test for a zero height
        // would take the panel as still shown.
        state().shortcutOverlayHeight.set(std::nan(""));
        QVERIFY(!o->isVisible());
        fixture.term->showShortcutOverlayWidget();
        QVERIFY(o->isVisible());
        QCOMPARE(o->height(), 480);
    }

    void losingTheFocusKeepsItShown()
    {
        ShortcutOverlay *o = open();
        QVERIFY(o);
        view->setFocus();
        QVERIFY(o->isVisible());
        // A click anywhere on the panel takes the focus back.
        QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(QApplication::focusWidget(), o);
    }

    void shiftOnCopyTurnsOffAndCtrlCCopies()
    {
        ShortcutOverlay *o = open();
        QVERIFY(o);
        QTest::mouseClick(cell(1)->shiftButton(), Qt::LeftButton);
        QVERIFY(!state().shortcutModels.at(1).isShiftEnabled);
        QVERIFY(state().shortcutModels.at(1).isCtrlEnabled);
        // Redrawn through the actions' watch of the bindings.
        QVERIFY(!cell(1)->shiftButton()->property("on").toBool());
        // The whole JSON object is matched as text, so the order of its fields counts too. It
        // shows that only the Shift flag changed in the saved binding.
        QTRY_VERIFY_WITH_TIMEOUT(storedBindings().contains(QStringLiteral(
                                     "{\"name\":\"copy\",\"description\":\"复制终端内容\",\"isCtrlEnabled\":true,"
                                     "\"isShiftEnabled\":false,\"isAltEnabled\":false,\"targetKey\":\"C\"}")),
                                 20000);
        // The focus stayed with the panel.
        QCOMPARE(QApplication::focusWidget(), o);
        // A known text in the clipboard makes sure that what is found afterwards came from this
        // Ctrl+C, which copies only now that the binding no longer asks for Shift.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        view->setFocus();
        QTest::keyClick(view.data(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("ops@server")));
    }

    void ctrlAndAltButtonsToggleTheirFlag()
    {
        QVERIFY(open());
        QTest::mouseClick(cell(0)->ctrlButton(), Qt::LeftButton);
        QTest::mouseClick(cell(0)->altButton(), Qt::LeftButton);
        const ShortcutModel help = state().shortcutModels.at(0);
        QVERIFY(!help.isCtrlEnabled);
        QVERIFY(help.isAltEnabled);
        QVERIFY(!help.isShiftEnabled);
        QCOMPARE(help.targetKey, QStringLiteral("F1"));
    }

    void tabIsRecordedAsTab()
    {
        // A second tab gives the shortcut somewhere to go; the current one is then set back to k1,
        // so that the move to k2 can be seen.
        fixture.tab(TermLogic::MainRow, QStringLiteral("k2"), model->host);
        state().currentKey.set(QStringLiteral("k1"));
        QVERIFY(open());
        auto *box = cell(6)->keyBox();
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), box);
        // Qt normally uses Tab to move the focus to the next widget, so the box has to take the
        // key before that happens.
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(state().shortcutModels.at(6).targetKey, QStringLiteral("Tab"));
        QCOMPARE(cell(6)->keyBox()->shownText(), QStringLiteral("TAB"));
        QTRY_VERIFY_WITH_TIMEOUT(storedBindings().contains(QStringLiteral("\"targetKey\":\"Tab\"")), 20000);
        // Recording ended with the redraw: the box has to be clicked again.
        QVERIFY(!box->hasFocus());
        view->setFocus();
        // Recording replaced only the key and left the binding's Alt flag as it was, so the
        // shortcut still answers to Alt+Tab.
        QTest::keyClick(view.data(), Qt::Key_Tab, Qt::AltModifier);
        QCOMPARE(state().currentKey.value(), QStringLiteral("k2"));
    }

    void recordedKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Qt::Key_Control does not tell the left key from the right one; it is recorded under the
        // left one's name.
        QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << int(Qt::ControlModifier) << QStringLiteral("Control Left")
                                    << QStringLiteral("CONTROL LEFT");
        QTest::newRow("F5") << int(Qt::Key_F5) << 0 << QStringLiteral("F5") << QStringLiteral("F5");
        QTest::newRow("a letter with Ctrl held: only the key") << int(Qt::Key_K) << int(Qt::ControlModifier)
                                                               << QStringLiteral("K") << QStringLiteral("K");
        QTest::newRow("Escape does not close anything") << int(Qt::Key_Escape) << 0 << QStringLiteral("Escape")
                                                        << QStringLiteral("ESCAPE");
        QTest::newRow("arrow") << int(Qt::Key_Up) << 0 << QStringLiteral("Arrow Up") << QStringLiteral("ARROW UP");
    }
    void recordedKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        ShortcutOverlay *o = open();
        QVERIFY(o);
        // Binding 4 starts on R, which none of the rows press, so every row has to make a visible
        // change.
        const ShortcutModel before = state().shortcutModels.at(4);
        auto *box = cell(4)->keyBox();
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyPress(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyRelease(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Everything but the key is taken from the old binding, so the comparison also fails if a
        // held modifier gets into the flags: Ctrl+K must store "K" and nothing more.
        ShortcutModel expected = before;
        expected.targetKey = stored;
        QCOMPARE(state().shortcutModels.at(4), expected);
        QCOMPARE(cell(4)->keyBox()->shownText(), shown);
        QVERIFY(o->isVisible());
    }

    void repeatsAndReleasesDoNothing()
    {
        QVERIFY(open());
        auto *box = cell(4)->keyBox();
        QTest::mouseClick(box, Qt::LeftButton);
        // The last argument marks the press as an auto-repeat, the kind a held key sends.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QStringLiteral("k"), true);
        QCoreApplication::sendEvent(box, &repeat);
        QTest::keyRelease(box, Qt::Key_K);
        QCOMPARE(state().shortcutModels.at(4).targetKey, QStringLiteral("R"));
        // Still focused means still recording: neither event used up the click that started it.
        QVERIFY(box->hasFocus());
        // A key with no label is swallowed without a change.
        QKeyEvent dead(QEvent::KeyPress, Qt::Key_Dead_Acute, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &dead);
        QCOMPARE(state().shortcutModels.at(4).targetKey, QStringLiteral("R"));
    }

    void emptyKeyShowsNone()
    {
        ShortcutModel ai = state().shortcutModels.at(4);
        ai.targetKey.clear();
        // Changed before the overlay exists, so this tests the first drawing of a cell and not a
        // redraw.
        fixture.term->updateShortcutModel(4, ai);
        ShortcutOverlay *o = open();
        QVERIFY(o);
        QCOMPARE(cell(4)->keyBox()->shownText(), QStringLiteral("None"));
    }

    // The panel renders to a picture; TAVRIX_SHOT_DIR=<dir> (under a real display) keeps
    // it to look at, else it goes to a folder removed afterwards.
    void picture()
    {
        // Fills the terminal with lines, so that the picture shows the panel over busy content.
        for (int i = 0; i < 40; ++i)
            model->terminal()->write(QStringView(u"\r\n-rw-r--r-- 1 ops ops 4096 Dec 16 00:28 access.log.1   error.log.2.gz"));
        ShortcutOverlay *o = open();
        QVERIFY(o);
        QTest::mouseClick(cell(6)->keyBox(), Qt::LeftButton);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR");
        if (dir.isEmpty())
            dir = scratch.path();
        QVERIFY(fixture.window->grab().save(QDir(dir).filePath(QStringLiteral("shortcut_overlay_dark.png"))));
        const AppTheme dark = AppContext::theme();
        AppContext::setTheme(CustomAppTheme::lightTheme());
        // The panel is already shown, so this call only redraws it, now in the light theme.
        fixture.term->showShortcutOverlayWidget();
        QVERIFY(fixture.window->grab().save(QDir(dir).filePath(QStringLiteral("shortcut_overlay_light.png"))));
        // The theme is shared by the whole process, so the earlier one is put back for whatever
        // runs next.
        AppContext::setTheme(dark);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included here,
// after the class.
QTEST_MAIN(TestShortcutOverlay)
#include "tst_shortcutoverlay.moc"
