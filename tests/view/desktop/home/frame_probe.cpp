// The window frame on a real X window (run under xvfb-run by tst_windowframe): presses,
// drags and resizes go through the application's event routing as the window system
// delivers them, and the window really moves and resizes on the display. Bare Xvfb has no
// window manager, so the frame's own move and resize fallback is what runs.
#include "view/common/AppContext.h"
#include "view/desktop/home/CaptionButtons.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/home/WindowFrame.h"
#include "view/desktop/term/term_tab/TabChip.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavrix;

namespace {

// Paints of the whole window, and the pointer's crossings of it, counted as the window
// receives them.
class WindowWatch : public QObject {
public:
    explicit WindowWatch(QWidget *window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    int wholePaints = 0;
    int laterRepaints = 0;
    int enters = 0;
    int leaves = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateLater && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window)
            ++laterRepaints;
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Paint && static_cast<QPaintEvent *>(event)->region().contains(m_window->rect()))
            ++wholePaints;
        if (event->type() == QEvent::HoverEnter)
            ++enters;
        if (event->type() == QEvent::HoverLeave)
            ++leaves;
        return false;
    }

private:
    QWidget *m_window;
};

// Whatever repaints the queue holds: an UpdateLater marks its region, the update request
// that follows paints it.
void runQueuedRepaints()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class FrameProbe : public QObject {
    Q_OBJECT

    HomePage *m_home = nullptr;
    TabChip *m_first = nullptr;
    TabChip *m_second = nullptr;

    // Sends one pointer event to the widget as the window system would deliver it.
    static void send(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
    {
        const QPointF local = target->mapFromGlobal(QPointF(global));
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // A press, a drag in steps to start + delta, a release: the target keeps the grab, as
    // it would on a display.
    void drag(QWidget *target, const QPoint &start, const QPoint &delta)
    {
        send(target, QEvent::MouseButtonPress, start, Qt::LeftButton);
        const int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            send(target, QEvent::MouseMove, start + delta * i / steps, Qt::LeftButton);
            QTest::qWait(15);
        }
        send(target, QEvent::MouseButtonRelease, start + delta, Qt::NoButton);
        QTest::qWait(50);
    }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void init()
    {
        // The terminal's tab strip lies in the top 54 px: two tabs that select on a press,
        // as the strip's chips do.
        auto *content = new QWidget;
        auto *strip = new QHBoxLayout;
        strip->setContentsMargins(280, 12, 0, 0);
        m_first = new TabChip(QStringLiteral("a"), QStringLiteral("first"), content);
        m_second = new TabChip(QStringLiteral("b"), QStringLiteral("second"), content);
        strip->addWidget(m_first);
        strip->addWidget(m_second);
        strip->addStretch(1);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addLayout(strip);
        column->addStretch(1);
        for (TabChip *chip : {m_first, m_second}) {
            connect(chip, &TabChip::pressed, chip, [this, chip] {
                m_first->setSelected(chip == m_first);
                m_second->setSelected(chip == m_second);
            });
        }
        m_first->setSelected(true);

        m_home = new HomePage(content);
        AppContext::setMainWindow(m_home);
        m_home->setMinimumSize(600, 400);
        m_home->setGeometry(100, 100, 1000, 700);
        m_home->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_home));
        QTRY_COMPARE(m_home->geometry(), QRect(100, 100, 1000, 700));
        QVERIFY(m_first->mapTo(m_home, m_first->chipRect().center()).y() < WindowFrame::DragStripHeight);
    }

    void cleanup()
    {
        delete m_home;
        m_home = nullptr;
    }

    void clickInTheStripSelectsTheTab()
    {
        const QPoint spot = m_second->mapToGlobal(m_second->chipRect().center());
        send(m_second, QEvent::MouseButtonPress, spot, Qt::LeftButton);
        send(m_second, QEvent::MouseButtonRelease, spot, Qt::NoButton);
        QVERIFY(m_second->isSelected());
        QVERIFY(!m_first->isSelected());
        QTest::qWait(100);
        QCOMPARE(m_home->geometry(), QRect(100, 100, 1000, 700));
    }

    void dragFromTheSameSpotMovesTheWindow()
    {
        const QPoint spot = m_second->mapToGlobal(m_second->chipRect().center());
        drag(m_second, spot, QPoint(60, 40));
        QTRY_COMPARE(m_home->geometry(), QRect(160, 140, 1000, 700));
        QTRY_COMPARE(m_home->windowHandle()->geometry(), QRect(160, 140, 1000, 700));
    }

    void dragOnTheBorderResizes_data()
    {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("right edge") << QPoint(1000 - 3, 350) << QPoint(50, 0) << QRect(100, 100, 1050, 700);
        QTest::newRow("bottom edge") << QPoint(500, 700 - 2) << QPoint(0, 40) << QRect(100, 100, 1000, 740);
        QTest::newRow("left edge") << QPoint(2, 350) << QPoint(-30, 0) << QRect(70, 100, 1030, 700);
        QTest::newRow("bottom-right corner") << QPoint(1000 - 2, 700 - 2) << QPoint(40, 30)
                                             << QRect(100, 100, 1040, 730);
        QTest::newRow("top-left corner") << QPoint(3, 3) << QPoint(-20, -10) << QRect(80, 90, 1020, 710);
        QTest::newRow("top edge over a tab strip row") << QPoint(400, 4) << QPoint(0, -25)
                                                       << QRect(100, 75, 1000, 725);
        QTest::newRow("not below the minimum") << QPoint(1000 - 3, 350) << QPoint(-700, 0)
                                               << QRect(100, 100, 600, 700);
    }
    void dragOnTheBorderResizes()
    {
        QFETCH(QPoint, start);
        QFETCH(QPoint, delta);
        QFETCH(QRect, expected);
        QWidget *under = m_home->childAt(start);
        drag(under ? under : m_home, m_home->mapToGlobal(start), delta);
        QTRY_COMPARE(m_home->geometry(), expected);
        QTRY_COMPARE(m_home->windowHandle()->geometry(), expected);
        // A drag on the border belongs to the frame: the tabs beneath saw nothing.
        QVERIFY(m_first->isSelected());
    }

    void showingTheWindowPaintsItOnce()
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        for (int i = 0; i < 5; ++i)
            column->addWidget(new QToolButton(content));
        HomePage fresh(content);
        fresh.setGeometry(150, 150, 800, 600);
        fresh.show();
        // Nothing is left queued to paint the window again once the expose has painted it,
        // whichever of the two comes first.
        WindowWatch watch(&fresh);
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QCOMPARE(watch.laterRepaints, 0);
        QTRY_VERIFY(watch.wholePaints >= 1);
        runQueuedRepaints();
        QCOMPARE(watch.wholePaints, 1);
    }

    // The window takes hover events for the frame's cursor alone: the pointer coming in
    // or going out repaints nothing of it.
    void thePointerCrossingTheWindowRepaintsItNot()
    {
        const QPoint outside = m_home->mapToGlobal(QPoint(0, 0)) - QPoint(60, 60);
        QCursor::setPos(outside);
        runQueuedRepaints();
        WindowWatch watch(m_home);
        // Into the middle of the page, where nothing beneath reacts to the pointer.
        QCursor::setPos(m_home->mapToGlobal(QPoint(500, 400)));
        QTRY_VERIFY(watch.enters >= 1);
        runQueuedRepaints();
        QCursor::setPos(outside);
        QTRY_VERIFY(watch.leaves >= 1);
        runQueuedRepaints();
        QCOMPARE(watch.wholePaints, 0);
    }

    void themeSwitchRestylesTheCaptionAtOnce()
    {
        CaptionButtons *caption = m_home->caption();
        m_home->setDarkCaption(true);
        QCoreApplication::processEvents();
        const QImage dark = caption->grab().toImage();
        m_home->setDarkCaption(false);
        QVERIFY(!caption->darkStyle());
        const QImage light = caption->grab().toImage();
        QVERIFY(dark != light);
        m_home->setDarkCaption(true);
        QCOMPARE(caption->grab().toImage(), dark);
        QCOMPARE(caption->geometry(), QRect(1000 - 138, 0, 138, 30));
    }
};

QTEST_MAIN(FrameProbe)
#include "frame_probe.moc"
