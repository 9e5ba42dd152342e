#include "core/common/util/Toast.h"
#include "view/common/AppContext.h"
#include "view/common/BreathingIcon.h"
#include "view/common/DialogHelper.h"
#include "view/common/OverlayService.h"
#include "view/common/ToastHost.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace tavrix;

class TestVisualHelpers : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        m_window->show();
        AppContext::setMainWindow(m_window.get());
    }

    void cleanup() { m_window.reset(); }

    void toastsCloseOnTheirOwnTime()
    {
        ToastHost host(m_window.get());
        showToastFlat(QStringLiteral("标题"), QStringLiteral("默认"), ToastKind::Info);
        showToastFlat(QStringLiteral("标题"), QStringLiteral("四秒"), ToastKind::Error, 4000);
        auto toasts = host.visibleToasts();
        QCOMPARE(toasts.size(), 2);
        QCOMPARE(toasts.at(0)->durationMs(), 2000);
        QCOMPARE(toasts.at(1)->durationMs(), 4000);
        QCOMPARE(toasts.at(1)->kind(), ToastKind::Error);
        // Both stand at the top right, one above the other.
        QVERIFY(toasts.at(0)->geometry().right() <= m_window->width());
        QVERIFY(toasts.at(1)->y() > toasts.at(0)->y());

        QTRY_COMPARE_WITH_TIMEOUT(host.visibleToasts().size(), 1, 3000);
        QCOMPARE(host.visibleToasts().at(0)->description(), QStringLiteral("四秒"));
        QTRY_COMPARE_WITH_TIMEOUT(host.visibleToasts().size(), 0, 3000);
    }

    void overlaysStackAndATapRemovesOnlyTheUpperOne()
    {
        auto *first = OverlayService::showOverlay(m_window.get(), new QLabel(QStringLiteral("一")));
        auto *second = OverlayService::showOverlay(m_window.get(), new QLabel(QStringLiteral("二")));
        QCOMPARE(OverlayService::overlayEntries().size(), 2);
        QCOMPARE(first->geometry(), m_window->rect());
        QCOMPARE(second->child()->size(), QSize(300, 450));

        // A tap inside the upper box keeps it.
        QTest::mouseClick(second, Qt::LeftButton, {}, second->child()->geometry().center());
        QCOMPARE(OverlayService::overlayEntries().size(), 2);
        // A tap on the dimmed area removes only the upper overlay.
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(OverlayService::overlayEntries().size(), 1);
        QCOMPARE(OverlayService::overlayEntries().first().data(), first);
        OverlayService::removeOverlay(OverlayService::overlayEntries().last());
        QVERIFY(OverlayService::overlayEntries().isEmpty());
    }

    void overlayFadesIn()
    {
        auto *entry = OverlayService::showOverlay(m_window.get(), new QLabel(QStringLiteral("x")));
        QVERIFY(entry->opacity() < 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(entry->opacity(), 1.0, 2000);
        OverlayService::removeOverlay(entry);
    }

    void dialogClosesOnOutsideTapAndIsLighterInDarkMode()
    {
        auto *content = new QPushButton(QStringLiteral("按钮"));
        BlurredDialog *dialog = showNewDialog(content, 400);
        QPointer<BlurredDialog> guard(dialog);
        QCOMPARE(dialog->boxRect().width(), 400);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->boxRect().center());
        QVERIFY(guard && guard->isVisible());
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!guard);

        const QColor scaffold(0xFF141718);
        const QColor dark = BlurredDialog::boxColorFor(scaffold, true);
        const QColor light = BlurredDialog::boxColorFor(scaffold, false);
        QVERIFY(dark.lightnessF() > light.lightnessF());
        QVERIFY(dark.alphaF() < light.alphaF());
    }

    void breathingIconStopsWhenInactive()
    {
        QPixmap pm(16, 16);
        pm.fill(Qt::black);
        BreathingIcon icon(QIcon(pm), Qt::gray, Qt::green, 16);
        icon.setActive(true);
        QVERIFY(icon.isPulsing());
        icon.setActive(false);
        QVERIFY(!icon.isPulsing());
        QCOMPARE(icon.currentColor(), QColor(Qt::gray));
        icon.setActive(true);
        QVERIFY(icon.isPulsing());
    }
};

QTEST_MAIN(TestVisualHelpers)
#include "tst_visualhelpers.moc"
