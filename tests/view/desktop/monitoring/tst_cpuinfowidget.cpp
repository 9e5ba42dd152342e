/*
 * Checks the monitoring panel by setting records on a TermModel and reading back the child
 * widgets, which are looked up by object name. Before each test the fixture opens a fresh model on
 * an unreachable host, and each panel is a local of its test, so it is gone before cleanup
 * releases the model and stops the fixture. The percentage, chart point and memory text
 * calculations are static and are also called directly, without going through a panel. Object
 * names and exact cell texts are therefore part of what the panel must keep stable.
 */
#include "view/desktop/term/TermTestFixture.h"
#include "view/desktop/hosts/ElidedLabel.h"
#include "view/desktop/monitoring/CpuInfoWidget.h"

#include <QChart>
#include <QValueAxis>

#include <limits>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Reads each cell's full text rather than what is painted, so the result does not depend on how
// much the row's width elides. The order is that of the child widgets: name, process id, CPU,
// memory.
QStringList cellTexts(QWidget *row)
{
    QStringList texts;
    for (auto *cell : row->findChildren<ElidedLabel *>())
        texts.append(cell->fullText());
    return texts;
}

// Sets only the name, total and history; the other figures keep their defaults.
CpuData cpuRow(int total, QList<int> history)
{
    CpuData row;
    row.name = QStringLiteral("cpu");
    row.total = total;
    row.history = std::move(history);
    return row;
}

} // namespace

// The monitoring panel offscreen, fed records by hand.
class TestCpuInfoWidget : public QObject {
    Q_OBJECT

    TermTestFixture fixture;
    // Replaced for every test, so records set by one test do not reach the next.
    std::shared_ptr<TermModel> model;

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init()
    {
        QVERIFY(fixture.start());
        model = fixture.open(fixture.addUnreachableHost());
        QVERIFY(model);
    }
    void cleanup()
    {
        // The test's own reference goes first, so it does not outlive the running fixture.
        model.reset();
        fixture.stop();
    }

    void beforeTheFirstSample()
    {
        CpuInfoWidget panel(model);
        panel.resize(300, 800);
        // isVisible() is false for every child of a window that is not shown, so without this the
        // visibility checks below would say nothing.
        panel.show();
        QCOMPARE(panel.findChild<ElidedLabel *>("runTimeCell")->fullText(), QStringLiteral("-"));
        QCOMPARE(panel.findChild<ElidedLabel *>("latencyCell")->fullText(), QStringLiteral("- ms"));
        // User and address come from the host record, so they are filled in before any sample
        // arrives.
        QCOMPARE(panel.findChild<ElidedLabel *>("userCell")->fullText(), QStringLiteral("ops"));
        QCOMPARE(panel.findChild<ElidedLabel *>("addressCell")->fullText(), QStringLiteral("127.0.0.1"));
        QVERIFY(!panel.findChild<QWidget *>("cpuCard")->isVisible());
        // The search starts at the disk section so that a label of the same name elsewhere in the
        // panel cannot be picked up.
        auto *empty = panel.findChild<QWidget *>("diskSection")->findChild<QLabel *>("emptyStateText");
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("暂无存储设备信息"));
        QVERIFY(!panel.findChild<QWidget *>("diskLegend")->isVisible());
        QVERIFY(panel.findChildren<QWidget *>("processRow").isEmpty());

        // CPU rows, but the tab's first memory record: no chart yet, the memory bar at 0.
        model->cpuReport.set(CpuReport{{cpuRow(23, {23})}});
        QVERIFY(panel.findChild<QWidget *>("cpuCard")->isVisible());
        QVERIFY(panel.findChild<QWidget *>("chartEmptyState")->isVisible());
        QVERIFY(!panel.findChild<QWidget *>("usageChart")->isVisible());
    }

    void memoryBarAndDetails()
    {
        CpuInfoWidget panel(model);
        panel.show();
        MemoryModel memory = MemoryModel::zero();
        // Figures are in KiB: 8388608 is 8 GB and 4194304 is 4 GB, which gives 50 %, the label's
        // "4.00 GB" and a fill of 0.5.
        memory.total = 8388608;
        memory.used = 4194304;
        memory.history = {50};
        model->memoryModel.set(memory);
        model->cpuReport.set(CpuReport{{cpuRow(23, {23})}});
        auto *bar = panel.findChild<QWidget *>("memoryBar");
        QVERIFY(bar->isVisible());
        QCOMPARE(CpuInfoWidget::memoryPercent(memory), 50);
        QCOMPARE(bar->accessibleName(), QStringLiteral("已使用:50%/4.00 GB"));
        QCOMPARE(bar->property("fill").toDouble(), 0.5);
        QCOMPARE(panel.findChild<QWidget *>("cpuBar")->accessibleName(), QStringLiteral("CPU:23%"));

        // Tapping the CPU bar twice shows and hides the CPU pairs; memory pairs stay.
        auto *cpuBar = panel.findChild<QWidget *>("cpuBar");
        QVERIFY(!panel.findChild<QWidget *>("cpuDetails")->isVisible());
        QTest::mouseClick(cpuBar, Qt::LeftButton);
        QVERIFY(panel.findChild<QWidget *>("cpuDetails")->isVisible());
        // Each bar toggles only its own pairs, so the click on the CPU bar must leave the memory
        // pairs closed.
        QVERIFY(!panel.findChild<QWidget *>("memoryDetails")->isVisible());
        QTest::mouseClick(cpuBar, Qt::LeftButton);
        QVERIFY(!panel.findChild<QWidget *>("cpuDetails")->isVisible());
        QTest::mouseClick(bar, Qt::LeftButton);
        QVERIFY(panel.findChild<QWidget *>("memoryDetails")->isVisible());
        QVERIFY(panel.memoryDetailsVisible());
    }

    void memoryPercentFallbacks_data()
    {
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<std::optional<qint64>>("used");
        QTest::addColumn<int>("percent");
        QTest::newRow("half") << std::optional<qint64>(8388608) << std::optional<qint64>(4194304) << 50;
        // 419 of 1000 is 41.9 %, and the fraction is dropped rather than rounded up to 42.
        QTest::newRow("truncated") << std::optional<qint64>(1000) << std::optional<qint64>(419) << 41;
        QTest::newRow("no total") << std::optional<qint64>() << std::optional<qint64>(5) << 0;
        // A zero total must be caught before the division; like a missing one, it yields 0.
        QTest::newRow("total 0") << std::optional<qint64>(0) << std::optional<qint64>(5) << 0;
        QTest::newRow("no used") << std::optional<qint64>(100) << std::optional<qint64>() << 0;
        // A server's figures outside any sense stay within 0..100.
        QTest::newRow("used 9e18") << std::optional<qint64>(1000) << std::optional<qint64>(9000000000000000000) << 100;
        // 500 of -1000 would be -50 %, which is held at 0.
        QTest::newRow("negative total") << std::optional<qint64>(-1000) << std::optional<qint64>(500) << 0;
        QTest::newRow("negative used") << std::optional<qint64>(1000) << std::optional<qint64>(-500) << 0;
        // Multiplying this value by 100 in 64-bit integers would overflow, yet equal figures must
        // still come out as exactly 100.
        QTest::newRow("largest both") << std::optional<qint64>(std::numeric_limits<qint64>::max())
                                      << std::optional<qint64>(std::numeric_limits<qint64>::max()) << 100;
    }

    // Runs once per row of the data function above; the fetched names and types must match its
    // columns exactly.
    void memoryPercentFallbacks()
    {
        QFETCH(std::optional<qint64>, total);
        QFETCH(std::optional<qint64>, used);
        QFETCH(int, percent);
        // Starts from a default record, not zero(), and sets just the two fields the percentage is
        // tested on.
        MemoryModel memory;
        memory.total = total;
        memory.used = used;
        QCOMPARE(CpuInfoWidget::memoryPercent(memory), percent);
    }

    void chartPadsTheShorterHistory()
    {
        MemoryModel memory = MemoryModel::zero();
        memory.history = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // Three CPU samples against ten memory samples, so seven CPU points have to be made up.
        const CpuData cpu = cpuRow(30, {10, 20, 30});
        const auto points = CpuInfoWidget::usagePoints(cpu, memory);
        QCOMPARE(points.cpu.size(), 10);
        QCOMPARE(points.memory.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(points.cpu[i].x(), double(i));
            // The zeros go after the real samples, not before them: x = 0, 1, 2 give 10, 20, 30
            // and x = 3 to 9 give 0.
            QCOMPARE(points.cpu[i].y(), i < 3 ? (i + 1) * 10.0 : 0.0);
            QCOMPARE(points.memory[i].y(), double(i + 1));
        }

        CpuInfoWidget panel(model);
        panel.show();
        model->memoryModel.set(memory);
        model->cpuReport.set(CpuReport{{cpu}});
        QVERIFY(panel.findChild<QWidget *>("usageChart")->isVisible());
        const auto axes = panel.usageChart()->axes(Qt::Horizontal);
        QCOMPARE(axes.size(), 1);
        auto *x = qobject_cast<QValueAxis *>(axes.first());
        QCOMPARE(x->min(), 0.0);
        // Ten points sit at x = 0 to 9, so the axis ends at the count minus one and the last point
        // touches the edge.
        QCOMPARE(x->max(), 9.0);
        auto *y = qobject_cast<QValueAxis *>(panel.usageChart()->axes(Qt::Vertical).first());
        QCOMPARE(y->min(), 0.0);
        // The highest value here is 30, so a maximum of 100 shows that the axis is fixed and not
        // scaled to the data.
        QCOMPARE(y->max(), 100.0);
    }

    void processRows()
    {
        CpuInfoWidget panel(model);
        panel.show();
        // With a usage the memory cell shows a size, 123456 / 1000 = 123.456, written "123.5M";
        // without one it falls back to the percentage, 2.26 written "2.3%". CPU also has one
        // decimal, so 0.06 reads "0.1%".
        TopProcess withUsage{42, QStringLiteral("<b>x</b>"), 12.34, 1.5, 123456, std::nullopt, std::nullopt};
        TopProcess withoutUsage{7, QStringLiteral("sshd"), 0.06, 2.26, std::nullopt, std::nullopt, std::nullopt};
        QCOMPARE(CpuInfoWidget::processMemoryText(withUsage), QStringLiteral("123.5M"));
        QCOMPARE(CpuInfoWidget::processMemoryText(withoutUsage), QStringLiteral("2.3%"));
        model->topProcesses.set(TopProcesses{{withUsage, withoutUsage}});
        // Kept for the whole test: the later comparison is between widget pointers, which proves
        // that rows are reused and not rebuilt.
        const auto rows = panel.findChildren<QWidget *>("processRow");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(cellTexts(rows[0]), (QStringList{"<b>x</b>", "42", "12.3%", "123.5M"}));
        QCOMPARE(cellTexts(rows[1]), (QStringList{"sshd", "7", "0.1%", "2.3%"}));
        // A server's name is text, never markup.
        auto *name = rows[0]->findChildren<ElidedLabel *>().first();
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->toolTip(), QStringLiteral("<b>x</b>"));

        // The next sample of as many rows writes into the same rows; one of fewer rows
        // drops the rest, one of more adds rows.
        TopProcess busier = withoutUsage;
        busier.cpu = 50;
        // The processes swap places, so a row belongs to a position in the list and not to a
        // process id; every cell and the tooltip must be rewritten.
        model->topProcesses.set(TopProcesses{{busier, withUsage}});
        QCOMPARE(panel.findChildren<QWidget *>("processRow"), rows);
        QCOMPARE(cellTexts(rows[0]), (QStringList{"sshd", "7", "50.0%", "2.3%"}));
        QCOMPARE(cellTexts(rows[1]), (QStringList{"<b>x</b>", "42", "12.3%", "123.5M"}));
        QCOMPARE(rows[1]->findChildren<ElidedLabel *>().first()->toolTip(), QStringLiteral("<b>x</b>"));
        model->topProcesses.set(TopProcesses{{withUsage}});
        // Polls with the event loop running, because a dropped row may be deleted only once
        // control returns to that loop.
        QTRY_COMPARE(panel.findChildren<QWidget *>("processRow").size(), 1);
        QCOMPARE(cellTexts(panel.findChildren<QWidget *>("processRow").first()), (QStringList{"<b>x</b>", "42", "12.3%", "123.5M"}));
        model->topProcesses.set(TopProcesses{{withUsage, busier, withoutUsage}});
        // Added rows are checked without waiting, so they must exist as soon as the record is set.
        QCOMPARE(panel.findChildren<QWidget *>("processRow").size(), 3);
        QCOMPARE(cellTexts(panel.findChildren<QWidget *>("processRow").last()), (QStringList{"sshd", "7", "0.1%", "2.3%"}));
    }

    // The same panel follows the next tab and keeps its detail flags.
    void handedAnotherTab()
    {
        CpuInfoWidget panel(model);
        panel.show();
        panel.toggleCpuDetails();
        const auto other = fixture.open(fixture.addUnreachableHost(QStringLiteral("h2")));
        // Set before the panel is handed this model, so the panel has to read the current value on
        // the switch and not wait for a change.
        other->runTimeText.set(QStringLiteral("2 天"));
        panel.setTermModel(other);
        QCOMPARE(panel.findChild<ElidedLabel *>("runTimeCell")->fullText(), QStringLiteral("2 天"));
        QVERIFY(panel.cpuDetailsVisible());
        // A change in the earlier model must no longer reach the panel, or a background tab would
        // overwrite the figures on show.
        model->runTimeText.set(QStringLiteral("old tab"));
        QCOMPARE(panel.findChild<ElidedLabel *>("runTimeCell")->fullText(), QStringLiteral("2 天"));
    }
};

// Supplies a main with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestCpuInfoWidget)
#include "tst_cpuinfowidget.moc"
