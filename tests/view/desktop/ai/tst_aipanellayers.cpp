/*
 * These tests put an AiPanel in a 1300 by 800 window, over a plain page with a bar along its
 * bottom, and ask which layer wins at a given point. The answer comes from hit testing with
 * childAt and, for the dialog's dimming, from the lightness of a grabbed pixel. The panel is
 * driven through the shared m_height value: openPanel sets 600 and waits, and setting 0 closes it.
 * Dialogs and overlays are then opened before or after the panel, so that neither order can put
 * the panel on top.
 */
#include "core/logic/LogicTestFixture.h"
#include "core/http/HttpService.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/common/OverlayService.h"
#include "view/desktop/ai/AiPanel.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

// Where the AI panel sits among the window's layers: under every dialog and overlay, above
// the pages, and clear of the terminal page's status bar.
class TestAiPanelLayers : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    std::unique_ptr<QWidget> m_window;
    QWidget *m_page = nullptr;
    QWidget *m_statusBar = nullptr;
    // The asked height, shared with the panel and with the close callback given to it; 0 means
    // closed.
    std::shared_ptr<Observable<double>> m_height;
    AiPanel *m_panel = nullptr;

    static constexpr int BarHeight = 30;

    // A point of the panel's column left of any dialog box and below its close button.
    QPoint inPanel() const { return QPoint(m_window->width() - 20, m_window->height() / 2); }

    // Gives the deepest visible child at the point, or null where there is none. A hit on the
    // panel may therefore be one of its children, which is why callers pair this with inside().
    QWidget *hitAt(QPoint at) const { return m_window->childAt(at); }

    // Climbs the parent chain beginning with the widget itself, so a container counts as inside
    // itself. A null widget gives false, which turns a missed hit into a failed check and not a
    // crash.
    static bool inside(const QWidget *widget, const QWidget *container)
    {
        for (const QWidget *w = widget; w; w = w->parentWidget()) {
            if (w == container)
                return true;
        }
        return false;
    }

    int lightnessAt(QPoint at) const { return m_window->grab().toImage().pixelColor(at).lightness(); }

    void openPanel()
    {
        m_height->set(600.0);
        QTRY_COMPARE(m_panel->panelHeight(), 600);
        QTRY_VERIFY(m_panel->isVisible());
    }

    // The result is a plain pointer that may die once the dialog closes, so the tests keep it in a
    // QPointer.
    BlurredDialog *openDialog()
    {
        auto *content = new QLabel(QStringLiteral("确定要删除吗？"));
        BlurredDialog *dialog = showNewDialog(content, 300);
        return dialog;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        m_server->accountServer();
        // The address goes into the environment before the service is made, so that it is there
        // whenever the service looks for it.
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        AppContext::setMainWindow(m_window.get());
        // A terminal-like page: its content, and a status bar along the bottom.
        auto *windowLayout = new QVBoxLayout(m_window.get());
        windowLayout->setContentsMargins(0, 0, 0, 0);
        m_page = new QWidget;
        windowLayout->addWidget(m_page);
        m_page->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(m_page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(new QPushButton(QStringLiteral("页面")));
        // The stretch takes the spare height and pushes the bar down to the last 30 rows, 770 to
        // 799.
        layout->addStretch(1);
        m_statusBar = new QWidget;
        // The name is the panel's own constant, so this plain widget stands in for the terminal
        // page's bar.
        m_statusBar->setObjectName(QString::fromLatin1(AiPanel::StatusBarName));
        m_statusBar->setFixedHeight(BarHeight);
        layout->addWidget(m_statusBar);
        m_height = std::make_shared<Observable<double>>(0.0);
        m_panel = new AiPanel(m_window.get(), m_height, [this] { m_height->set(0.0); });
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window owns the page, the bar and the panel through their parents, so it goes while
        // the services they may use still exist.
        m_window.reset();
        m_panel = nullptr;
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    void aDialogOpenedOverThePanelCoversIt()
    {
        openPanel();
        QVERIFY(inside(hitAt(inPanel()), m_panel));
        QVERIFY(passLoopTurns());
        // Taken once the panel is open and the loop has run, so that a later drop in lightness
        // comes from the dialog.
        const int bright = lightnessAt(inPanel());
        QPointer<BlurredDialog> dialog = openDialog();
        QVERIFY(dialog);
        // The point has to miss the box, or the hit below would be the box's content and not the
        // dialog's barrier.
        QVERIFY(!dialog->boxRect().contains(inPanel()));
        QCOMPARE(hitAt(inPanel()), dialog.data());
        QTRY_VERIFY(lightnessAt(inPanel()) < bright);
        // A press there lands on the barrier, which closes the dialog; the panel stays.
        QWidget *hit = hitAt(inPanel());
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(m_window.get(), inPanel()));
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(m_panel->panelHeight(), 600);
    }

    void aPanelOpenedUnderAnOpenDialogStaysUnderIt()
    {
        QPointer<BlurredDialog> dialog = openDialog();
        QVERIFY(dialog);
        openPanel();
        QCOMPARE(hitAt(inPanel()), dialog.data());
        const QPoint close = m_panel->closeButton()->mapTo(m_window.get(), m_panel->closeButton()->rect().center());
        QVERIFY(!inside(hitAt(close), m_panel));
        // Closing it and opening it again while the dialog shows changes nothing.
        m_height->set(0.0);
        QTRY_VERIFY(m_panel->isHidden());
        openPanel();
        QCOMPARE(hitAt(inPanel()), dialog.data());
        dialog->closeDialog();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        // The panel answers here without being opened again: it was open under the dialog the
        // whole time.
        QTRY_VERIFY(inside(hitAt(inPanel()), m_panel));
    }

    void anOverlayCoversThePanelWhicheverCameFirst()
    {
        openPanel();
        OverlayEntry *overlay = OverlayService::showOverlay(m_window.get(), new QLabel(QStringLiteral("快捷键")));
        QVERIFY(overlay);
        QCOMPARE(hitAt(inPanel()), overlay);
        // The second half turns the order round: the overlay is already there when the panel
        // opens.
        m_height->set(0.0);
        QTRY_VERIFY(m_panel->isHidden());
        openPanel();
        QCOMPARE(hitAt(inPanel()), overlay);
        OverlayService::removeOverlay(overlay);
    }

    void thePanelLeavesTheStatusBarInSight()
    {
        // The layout needs a turn of the loop to place the bar at 800 - 30 = 770, the number the
        // later checks build on.
        QTRY_COMPARE(m_statusBar->mapTo(m_window.get(), QPoint(0, 0)).y(), m_window->height() - BarHeight);
        const int barTop = m_window->height() - BarHeight;
        openPanel();
        // QRect::bottom() is the last row inside, so 1 is added: a panel of 600 rows ending at the
        // bar fills rows 170 to 769, and 769 + 1 = 770.
        QCOMPARE(m_panel->geometry().bottom() + 1, barTop);
        QCOMPARE(m_panel->height(), 600);
        const QPoint onBar(m_window->width() - 20, barTop + BarHeight / 2);
        QVERIFY(inside(hitAt(onBar), m_statusBar));

        // On a page without the bar the panel reaches the window's bottom; back on the
        // terminal page it leaves the bar in sight again.
        m_statusBar->hide();
        m_page->update();
        QTRY_COMPARE(m_panel->geometry().bottom() + 1, m_window->height());
        m_statusBar->show();
        m_page->update();
        QTRY_COMPARE(m_panel->geometry().bottom() + 1, barTop);

        // A window too low for the asked height gives the panel the room above the bar.
        m_height->set(2000.0);
        // panelHeight() keeps the asked 2000, while the geometry is held between the window's top
        // and the bar, which leaves 770 rows.
        QTRY_COMPARE(m_panel->panelHeight(), 2000);
        QCOMPARE(m_panel->geometry().top(), 0);
        QCOMPARE(m_panel->geometry().bottom() + 1, barTop);
    }
};

QTEST_MAIN(TestAiPanelLayers)
#include "tst_aipanellayers.moc"
