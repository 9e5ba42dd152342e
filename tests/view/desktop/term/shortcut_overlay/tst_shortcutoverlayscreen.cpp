#include "view/desktop/term/intent/ShortcutFixture.h"

#include "view/desktop/term/intent/TermActions.h"
#include "view/desktop/term/shortcut_overlay/ShortcutOverlay.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QScreen>

using namespace tavrix;
using namespace tavrix::test;

// The shortcut overlay on a screen much taller than the window, with the terminal
// controller made before the window had its size, as at the program's start.
class TestShortcutOverlayScreen : public QObject {
    Q_OBJECT

    ShortcutFixture fixture;
    std::shared_ptr<TermModel> model;
    std::shared_ptr<QByteArray> sent = std::make_shared<QByteArray>();
    QPointer<TerminalView> view;

    TermState &state() { return *fixture.term->state; }
    ShortcutOverlay *overlay() { return qobject_cast<ShortcutOverlay *>(state().shortcutOverlay.data()); }

    // Whether the rectangle of that widget lies inside the window.
    bool insideWindow(const QWidget *widget)
    {
        const QRect inWindow(widget->mapTo(fixture.window, QPoint(0, 0)), widget->size());
        return fixture.window->rect().contains(inWindow);
    }

public:
    // Before the application exists: one offscreen screen of 2560 × 1440.
    static void initMain()
    {
        const QString path = QDir::temp().filePath(QStringLiteral("tavrix-tall-screen-%1.json")
                                                       .arg(QCoreApplication::applicationPid()));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(R"({"screens": [{"name": "tall", "x": 0, "y": 0, "width": 2560, "height": 1440,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(2560, 1440));
    }

    void init()
    {
        QVERIFY(fixture.start());
        fixture.window->resize(1300, 800);
        QTRY_COMPARE(fixture.window->size(), QSize(1300, 800));
        fixture.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.window));
        // Made while there is no window yet: its first height is measured on the screen.
        AppContext::setMainWindow(nullptr);
        ServiceContainer::instance().remove<TermLogic>();
        fixture.term = ServiceContainer::instance().ensure<TermLogic>();
        AppContext::setMainWindow(fixture.window);
        fixture.term->setShortcutOverlayFactory(ShortcutOverlay::factory());
        QVERIFY(fixture.waitForKeyMap());
        QCOMPARE(state().shortcutOverlayHeight.value(), 0.6 * 1440);

        auto host = std::make_shared<HostModel>();
        host->id = QStringLiteral("h1");
        model = fixture.tab(TermLogic::MainRow, QStringLiteral("k1"), host, sent);
        view = new TerminalView(fixture.window);
        view->setGeometry(0, 0, 1300, 800);
        view->setTerminal(model->terminal(), model->terminalController());
        model->terminal()->write(QStringView(u"ops@server:~$ "));
        TermActions::install(view, model);
        view->show();
        view->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), view.data());
    }

    void cleanup()
    {
        delete view.data();
        model.reset();
        sent->clear();
        fixture.stop();
    }

    // The first opening measures the window it is shown in; the close button can be
    // reached and closing gives the keys back to the terminal.
    void closeButtonLiesInsideTheWindow()
    {
        QTest::keyClick(view.data(), Qt::Key_F1, Qt::ControlModifier);
        ShortcutOverlay *o = overlay();
        QVERIFY(o);
        QVERIFY(o->isVisible());
        QCOMPARE(state().shortcutOverlayHeight.value(), 0.6 * 800);
        QCOMPARE(o->geometry(), QRect(250, 160, 800, 480));
        QVERIFY(insideWindow(o));
        QVERIFY(insideWindow(o->closeButton()));
        if (const QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR"); !dir.isEmpty())
            QVERIFY(fixture.window->grab().save(QDir(dir).filePath(QStringLiteral("shortcut_overlay_tall_screen.png"))));

        QTest::mouseClick(o->closeButton(), Qt::LeftButton);
        QVERIFY(!o->isVisible());
        QCOMPARE(QApplication::focusWidget(), view.data());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ls"));
        QCOMPARE(*sent, QByteArray("ls"));
    }

    // A height asked for that the window cannot hold still leaves the whole panel inside.
    void panelStaysInside_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("height");
        QTest::newRow("screen height on a small window") << QSize(1300, 800) << 0.6 * 1440;
        QTest::newRow("taller than the window") << QSize(1300, 800) << 2000.0;
        QTest::newRow("narrower than the panel") << QSize(700, 500) << 300.0;
    }
    void panelStaysInside()
    {
        QFETCH(QSize, window);
        QFETCH(double, height);
        const QRect panel = ShortcutOverlay::panelGeometry(window, height);
        QVERIFY2(QRect(QPoint(0, 0), window).contains(panel), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                             .arg(panel.x())
                                                                             .arg(panel.y())
                                                                             .arg(panel.width())
                                                                             .arg(panel.height())));
        QVERIFY(panel.height() > 0);

        fixture.window->resize(window);
        QTRY_COMPARE(fixture.window->size(), window);
        fixture.term->showShortcutOverlayWidget();
        state().shortcutOverlayHeight.set(height);
        QVERIFY(overlay()->isVisible());
        QVERIFY(insideWindow(overlay()));
        QVERIFY(insideWindow(overlay()->closeButton()));
    }
};

QTEST_MAIN(TestShortcutOverlayScreen)
#include "tst_shortcutoverlayscreen.moc"
