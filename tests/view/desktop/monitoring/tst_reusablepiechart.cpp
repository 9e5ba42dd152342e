#include "core/common/theme/ColorUtil.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/common/util/FormatUtil.h"
#include "view/common/AppContext.h"
#include "view/desktop/monitoring/ReusablePieChart.h"

#include <QLabel>
#include <QPainter>
#include <QtTest>

using namespace tavrix;

namespace {

FileSystemInfo disk(qint64 size, qint64 available, const QString &mount = QStringLiteral("/"))
{
    FileSystemInfo info;
    info.fs = QStringLiteral("/dev/vda");
    info.size = size;
    info.available = available;
    info.percent = QStringLiteral("50%");
    info.mount = mount;
    return info;
}

// Which of the ring's colours a rendered pixel is nearest to.
QString nearestColor(QRgb pixel)
{
    const QColor seen = QColor::fromRgba(qUnpremultiply(pixel));
    const QList<std::pair<QString, QColor>> named = {{"blue", ReusablePieChart::freeColor()},
                                                     {"green", UsageColors::Green},
                                                     {"orange", UsageColors::Orange},
                                                     {"red", UsageColors::Red}};
    QString best;
    int bestDistance = INT_MAX;
    for (const auto &[name, color] : named) {
        const int d = (seen.red() - color.red()) * (seen.red() - color.red())
                    + (seen.green() - color.green()) * (seen.green() - color.green())
                    + (seen.blue() - color.blue()) * (seen.blue() - color.blue());
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

} // namespace

// The disk ring: its segments and colours, the glow's pulse, and what it paints.
class TestReusablePieChart : public QObject {
    Q_OBJECT

    static QImage ringPicture(FlowRingPainter &ring, const QList<ChartSegment> &segments, int side, double t)
    {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        ring.paint(painter, QSizeF(side, side), segments, t);
        return image;
    }

private Q_SLOTS:
    void glowPulses_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("alpha");
        QTest::newRow("0") << 0.0 << 89;
        QTest::newRow("0.25") << 0.25 << 128;
        QTest::newRow("0.75") << 0.75 << 51;
    }
    void glowPulses()
    {
        QFETCH(double, t);
        QFETCH(int, alpha);
        QCOMPARE(FlowRingPainter::glowAlpha(t), alpha);
    }

    void threeOClock_data()
    {
        QTest::addColumn<int>("usage");
        QTest::addColumn<QString>("color");
        QTest::newRow("0") << 0 << "blue";
        QTest::newRow("49") << 49 << "green";
        QTest::newRow("50") << 50 << "orange";
        QTest::newRow("84") << 84 << "orange";
        QTest::newRow("85") << 85 << "red";
        QTest::newRow("100") << 100 << "red";
    }
    // Rendered at several turns: the used share runs clockwise from the top, so three
    // o'clock, a quarter of the way round, carries the usage colour from 25 % on.
    void threeOClock()
    {
        QFETCH(int, usage);
        QFETCH(QString, color);
        const QList<ChartSegment> segments = ReusablePieChart::segmentsFor(disk(100, 100 - usage));
        QCOMPARE(segments.size(), usage == 100 ? 1 : 2);
        FlowRingPainter ring;
        for (double t : {0.0, 0.3, 0.6, 0.9}) {
            const QImage image = ringPicture(ring, segments, 80, t);
            // The arcs run at radius 40 - 5.
            const QRgb pixel = image.pixel(75, 40);
            QVERIFY(qAlpha(pixel) > 150);
            QCOMPARE(nearestColor(pixel), color);
        }
    }

    // The painter keeps what does not change from frame to frame; whatever it painted
    // before, each frame is the one a new painter paints for the same turn, segments and size.
    void keptRingPaintsEachFrameAfresh()
    {
        const QList<ChartSegment> half = ReusablePieChart::segmentsFor(disk(100, 50));
        const QList<ChartSegment> full = ReusablePieChart::segmentsFor(disk(100, 10));
        const struct {
            const QList<ChartSegment> *segments;
            int side;
            double t;
        } frames[] = {{&half, 80, 0.0}, {&half, 80, 0.45}, {&full, 80, 0.45}, {&full, 120, 0.7}, {&half, 80, 0.2}};
        FlowRingPainter kept;
        QImage previous;
        for (const auto &frame : frames) {
            FlowRingPainter fresh;
            const QImage seen = ringPicture(kept, *frame.segments, frame.side, frame.t);
            QCOMPARE(seen, ringPicture(fresh, *frame.segments, frame.side, frame.t));
            // Every step changes the picture, so a painter stuck on an old frame shows.
            QVERIFY(seen != previous);
            previous = seen;
        }
    }

    void usageRounding()
    {
        // 495 of 1,000 used: 49.5 goes up to 50, orange.
        const auto segments = ReusablePieChart::segmentsFor(disk(1000, 505));
        QCOMPARE(segments.first().value, 50.0);
        QCOMPARE(segments.first().color, UsageColors::Orange);
        QCOMPARE(segments.last().color, ReusablePieChart::freeColor());
        QCOMPARE(ReusablePieChart::legendText(disk(2048, 1024)), QStringLiteral("1M/2M"));
    }

    // At the monitoring panel's width a legend's sizes read whole; a long mount point is
    // what gives way.
    void legendSizesReadWhole()
    {
        ReusablePieChart chart;
        chart.resize(284, 120);
        chart.show();
        chart.setFileSystemData(FileSystemData{{disk(244'277'768, 58'490'000),
                                                disk(3'844'640'000, 1'022'000'000,
                                                     QStringLiteral("/srv/backups/nightly-snapshots"))}});
        QTRY_VERIFY(chart.findChild<QWidget *>(QStringLiteral("diskLegend"))->isVisible());
        QCoreApplication::processEvents();
        const QList<QLabel *> sizes = chart.findChildren<QLabel *>(QStringLiteral("legendSize"));
        QCOMPARE(sizes.size(), 2);
        QCOMPARE(sizes.first()->text(), QStringLiteral("177G/233G"));
        QCOMPARE(sizes.last()->text(), QStringLiteral("3T/4T"));
        const QList<QLabel *> mounts = chart.findChildren<QLabel *>(QStringLiteral("legendMount"));
        QVERIFY2(mounts.last()->text().endsWith(QChar(0x2026)), qPrintable(mounts.last()->text()));
    }

    // The legend is not laid out again when the theme changes (its text stays the same):
    // the mount points still take the new theme's grey, and do not stay black on a dark
    // background.
    void legendMountsFollowTheTheme()
    {
        const AppTheme before = AppContext::theme();
        const auto mountColour = [](QLabel *label) {
            label->ensurePolished();
            return label->palette().color(QPalette::WindowText);
        };
        const auto mutedOf = [](const AppTheme &theme) { return adjustColorBrightness(theme.onSurface, 0.6); };
        const AppTheme light = CustomAppTheme::lightTheme();
        const AppTheme dark = CustomAppTheme::darkTheme();
        AppContext::setTheme(light);
        ReusablePieChart chart;
        chart.resize(300, 200);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        const FileSystemData data{{disk(100, 50), disk(2048, 1024, QStringLiteral("/boot"))}};
        chart.setFileSystemData(data);
        const QList<QLabel *> mounts = chart.findChildren<QLabel *>(QStringLiteral("legendMount"));
        QCOMPARE(mounts.size(), 2);
        for (QLabel *mount : mounts)
            QCOMPARE(mountColour(mount), mutedOf(light));

        AppContext::setTheme(dark);
        chart.setFileSystemData(data);
        QCOMPARE(chart.findChildren<QLabel *>(QStringLiteral("legendMount")), mounts);
        for (QLabel *mount : mounts)
            QTRY_COMPARE(mountColour(mount), mutedOf(dark));

        AppContext::setTheme(light);
        for (QLabel *mount : mounts)
            QTRY_COMPARE(mountColour(mount), mutedOf(light));
        AppContext::setTheme(before);
    }

    void withoutRootOnlyTheEmptyState()
    {
        ReusablePieChart chart;
        chart.resize(300, 200);
        chart.show();
        chart.setFileSystemData(FileSystemData{{disk(100, 50, QStringLiteral("/boot"))}});
        QVERIFY(chart.findChild<QLabel *>("emptyStateText")->isVisible());
        QVERIFY(!chart.findChild<QWidget *>("diskLegend")->isVisible());

        chart.setFileSystemData(FileSystemData{{disk(100, 50, QStringLiteral("/media/u/<i>My Disk</i>")), disk(2048, 1024)}});
        QVERIFY(!chart.findChild<QLabel *>("emptyStateText")->isVisible());
        QCOMPARE(chart.findChild<QLabel *>("diskPercent")->text(), QStringLiteral("50%"));
        QCOMPARE(chart.findChildren<QWidget *>("legendLine").size(), 2);
        auto *mount = chart.findChildren<QLabel *>("legendMount").first();
        QCOMPARE(mount->textFormat(), Qt::PlainText);
        QCOMPARE(mount->toolTip(), QStringLiteral("/media/u/<i>My Disk</i>"));
        // The ring keeps turning across samples: the same widget gets the new segments.
        AnimatedRingChart *ring = chart.ring();
        chart.setFileSystemData(FileSystemData{{disk(100, 10)}});
        QCOMPARE(chart.ring(), ring);
        QCOMPARE(ring->segments().first().color, UsageColors::Red);
    }

    // The ring turns once when its figures change and then rests, in the turn's first
    // picture; figures that stay the same start nothing, and so do samples whose legend
    // says what it said.
    void ringTurnsWhenTheFiguresChange()
    {
        ReusablePieChart chart;
        chart.resize(300, 200);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        AnimatedRingChart *ring = chart.ring();
        QVERIFY(!ring->isTurning());
        const FileSystemData half{{disk(100, 50), disk(2048, 1024, QStringLiteral("/boot"))}};
        chart.setFileSystemData(half);
        QVERIFY(ring->isTurning());
        QTRY_VERIFY_WITH_TIMEOUT(!ring->isTurning(), 10000);
        QCOMPARE(ring->animationValue(), 0.0);
        const QList<QWidget *> lines = chart.findChildren<QWidget *>("legendLine");
        chart.setFileSystemData(half);
        QVERIFY(!ring->isTurning());
        QCOMPARE(chart.findChildren<QWidget *>("legendLine"), lines);
        chart.setFileSystemData(FileSystemData{{disk(100, 40), disk(2048, 1024, QStringLiteral("/boot"))}});
        QVERIFY(ring->isTurning());
        QTRY_VERIFY_WITH_TIMEOUT(!ring->isTurning(), 10000);
    }

    // A turn waits while the ring is hidden or its parent leaves it no room, and goes on
    // once the ring is painted again.
    void ringWaitsWhileNotShown()
    {
        QWidget window;
        window.resize(300, 200);
        auto *chart = new ReusablePieChart(&window);
        chart->resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AnimatedRingChart *ring = chart->ring();
        chart->setFileSystemData(FileSystemData{{disk(100, 50)}});
        QVERIFY(ring->isTurning());
        chart->hide();
        QVERIFY(!ring->isTurning());
        chart->show();
        QTRY_VERIFY(ring->isTurning());
        // The side panel closed to no width: the ring is still "visible", but cut away.
        window.resize(0, 200);
        chart->setFileSystemData(FileSystemData{{disk(100, 30)}});
        QTRY_VERIFY(!ring->isTurning());
        window.resize(300, 200);
        QTRY_VERIFY(ring->isTurning());
        QTRY_VERIFY(ring->animationValue() > 0.0);
    }
};

QTEST_MAIN(TestReusablePieChart)
#include "tst_reusablepiechart.moc"
