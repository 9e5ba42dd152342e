/*
 * Shows toasts, stacked overlays, a blurred dialog and a pulsing icon on a real window, then
 * checks their geometry, their timing and how they react to clicks. Each test gets its own 1300 x
 * 800 window, registered with AppContext as the main window, and the expected positions follow
 * from that size. Toast tests create a ToastHost first, since showToastFlat() is not told which
 * host to use. Checks that depend on timers or deferred deletion use the QTRY macros, which keep
 * the event loop running; plain checks demand that the effect is there at once.
 */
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
        // Lives on the stack, so it is gone before cleanup() destroys the window it was given.
        ToastHost host(m_window.get());
        // No time is passed here, so this toast gets the default, checked below as 2000 ms.
        showToastFlat(QStringLiteral("标题"), QStringLiteral("默认"), ToastKind::Info);
        showToastFlat(QStringLiteral("标题"), QStringLiteral("四秒"), ToastKind::Error, 4000);
        auto toasts = host.visibleToasts();
        QCOMPARE(toasts.size(), 2);
        QCOMPARE(toasts.at(0)->durationMs(), 2000);
        QCOMPARE(toasts.at(1)->durationMs(), 4000);
        QCOMPARE(toasts.at(1)->kind(), ToastKind::Error);
        // Both stand at the top right, one above the other.
        QVERIFY(toasts.at(0)->geometry().right() <= m_window->width());
        // The list runs from the oldest toast to the newest, and the newer one stands lower.
        QVERIFY(toasts.at(1)->y() > toasts.at(0)->y());

        // The 3000 ms limit lies between the two durations: the 2000 ms toast must go while the
        // 4000 ms one still stands. The latter then has about two seconds left, which the second
        // wait covers.
        QTRY_COMPARE_WITH_TIMEOUT(host.visibleToasts().size(), 1, 3000);
        QCOMPARE(host.visibleToasts().at(0)->description(), QStringLiteral("四秒"));
        QTRY_COMPARE_WITH_TIMEOUT(host.visibleToasts().size(), 0, 3000);
    }

    // A control at the top right that toasts must keep off (a panel's path field): while it
    // is shown they start below it; hidden, they go back to the top. Markup in a server's
    // name stays text.
    void toastsKeepOffAControlAtTheTop()
    {
        ToastHost host(m_window.get());
        auto *field = new QLabel(m_window.get());
        // In the 1300 pixel wide window this spans x 1000 to 1289 and y 40 to 75. QRect::bottom()
        // is top + height - 1, here 75, so the first toast has to start at 76 or lower.
        field->setGeometry(m_window->width() - 300, 40, 290, 36);
        field->show();
        ToastHost::keepClear(field);
        showToastFlat(QStringLiteral("传输完毕"), QStringLiteral("<b>a</b>.txt"), ToastKind::Success);
        QList<ToastWidget *> toasts = host.visibleToasts();
        QCOMPARE(toasts.size(), 1);
        QVERIFY2(toasts.first()->y() > field->geometry().bottom(), qPrintable(QString::number(toasts.first()->y())));
        for (QLabel *label : toasts.first()->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);

        field->hide();
        showToastFlat(QStringLiteral("传输完毕"), QString(), ToastKind::Success);
        toasts = host.visibleToasts();
        QCOMPARE(toasts.size(), 2);
        // first() is the toast that was already standing, so an older toast has to move back up
        // too, not just the new one start at the top.
        QVERIFY(toasts.first()->y() < field->geometry().bottom());
    }

    // A long description (a path the toast names) is shown whole, on as many lines as it needs.
    void longToastShownWhole()
    {
        // The program's own font, whose wide lines the size hint alone measured short.
        m_window->setFont(QFont(CustomAppTheme::DefaultFontFamily, 10));
        ToastHost host(m_window.get());
        const QString path = QStringLiteral("/home/user/.cache/Tavrix_edit/0123456789abcdef/nginx.conf.bak20243795-1");
        // The path is put in twice so that the text cannot fit on one line.
        showToastFlat(QStringLiteral("已保留服务器上的版本"), QStringLiteral("你的修改已另存为 ") + path + u' ' + path,
                      ToastKind::Info);
        ToastWidget *toast = host.visibleToasts().value(0);
        QVERIFY(toast);
        // Only the description holds the path, so this picks its label and not the title's; it
        // stays null if the text was changed or cut.
        QLabel *text = nullptr;
        for (QLabel *label : toast->findChildren<QLabel *>())
            if (label->text().contains(path))
                text = label;
        QVERIFY(text);
        QTRY_VERIFY(text->isVisible());
        // heightForWidth() is the height the wrapped text needs at the label's actual width;
        // anything less would cut off lines. The next two checks ask the same of the toast around
        // it.
        QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(text->height()).arg(text->heightForWidth(text->width()))));
        QVERIFY(text->geometry().bottom() < toast->height());
        QVERIFY(toast->height() >= toast->heightForWidth(toast->width()));
    }

    void overlaysStackAndATapRemovesOnlyTheUpperOne()
    {
        auto *first = OverlayService::showOverlay(m_window.get(), new QLabel(QStringLiteral("一")));
        auto *second = OverlayService::showOverlay(m_window.get(), new QLabel(QStringLiteral("二")));
        QCOMPARE(OverlayService::overlayEntries().size(), 2);
        QCOMPARE(first->geometry(), m_window->rect());
        // No size was passed to showOverlay(), so this is the default box, while the entry itself
        // covers the whole window and receives the clicks around the box.
        QCOMPARE(second->child()->size(), QSize(300, 450));

        // A tap inside the upper box keeps it.
        QTest::mouseClick(second, Qt::LeftButton, {}, second->child()->geometry().center());
        QCOMPARE(OverlayService::overlayEntries().size(), 2);
        // A tap on the dimmed area removes only the upper overlay.
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
        // Read without running the event loop in between, so the entry has to leave the list at
        // once, whatever happens to its widget later.
        QCOMPARE(OverlayService::overlayEntries().size(), 1);
        QCOMPARE(OverlayService::overlayEntries().first().data(), first);
        OverlayService::removeOverlay(OverlayService::overlayEntries().last());
        QVERIFY(OverlayService::overlayEntries().isEmpty());
    }

    void overlayFadesIn()
    {
        auto *entry = OverlayService::showOverlay(m_window.get(), new QLabel(QStringLiteral("x")));
        // The event loop has not run since showOverlay(), so the fade cannot have finished yet.
        QVERIFY(entry->opacity() < 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(entry->opacity(), 1.0, 2000);
        OverlayService::removeOverlay(entry);
    }

    void dialogClosesOnOutsideTapAndIsLighterInDarkMode()
    {
        auto *content = new QPushButton(QStringLiteral("按钮"));
        BlurredDialog *dialog = showNewDialog(content, 400);
        // Turns null when the dialog is destroyed, so the wait below proves that the dialog was
        // deleted and not merely hidden.
        QPointer<BlurredDialog> guard(dialog);
        QCOMPARE(dialog->boxRect().width(), 400);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->boxRect().center());
        QVERIFY(guard && guard->isVisible());
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!guard);

        const QColor scaffold(0xFF141718);
        const QColor dark = BlurredDialog::boxColorFor(scaffold, true);
        const QColor light = BlurredDialog::boxColorFor(scaffold, false);
        // From the same base colour, dark mode has to give a box that is both lighter and more
        // see-through.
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
        // Stopping must bring back the resting grey, not leave the shade the pulse had reached.
        QCOMPARE(icon.currentColor(), QColor(Qt::gray));
        // Stopping is not final: the same icon has to pulse again.
        icon.setActive(true);
        QVERIFY(icon.isPulsing());
    }
};

QTEST_MAIN(TestVisualHelpers)
#include "tst_visualhelpers.moc"
