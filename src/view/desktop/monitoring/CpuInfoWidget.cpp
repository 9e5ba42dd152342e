/*
 * Shows the live figures of one terminal tab: user and address, run time and latency, a CPU and
 * memory chart with bars and foldable details, disks and top processes. The constructor builds the
 * widgets once; after that setTermModel() picks the tab, watch() ties its observables to the show
 * methods, and showAll() fills everything at once. Each show method reads the current model again
 * instead of taking a changed value, so it can be called at any time, also with no tab. The
 * toggles flip a flag and go through showCpuCard() as well.
 */
#include "CpuInfoWidget.h"

#include "ReusablePieChart.h"
#include "UsageBar.h"
#include "core/common/theme/ColorUtil.h"
#include "core/common/util/SafeText.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/desktop/hosts/ElidedLabel.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QEasingCurve>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>

namespace tavrix {

namespace {

constexpr int RowHeight = 30;
constexpr int ChartHeight = 150;
// Points drawn per step of the history, so the area fill follows the curved line exactly.
constexpr int CurveSteps = 8;

bool darkTheme()
{
    // Judged by the lightness of the page background itself: below one half counts as dark.
    return AppContext::theme().background.lightnessF() < 0.5;
}

QColor headerTint()
{
    return adjustColorBrightness(AppContext::theme().background, darkTheme() ? 1.2 : 0.95);
}

QColor mutedText()
{
    return adjustColorBrightness(AppContext::theme().onSurface, 0.8);
}

// The parent may be null, because tableRow() adopts its cells. Plain text matters here: names from
// the remote host must not be read as markup.
ElidedLabel *cell(const QString &text, QWidget *parent)
{
    auto *label = new ElidedLabel(text, true, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One table row 30 high: the cells side by side by their flex factors, each one line cut
// with an ellipsis; a header row stands on a tint of the page background.
QWidget *tableRow(const QList<QWidget *> &cells, bool header, const QList<int> &flex, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setFixedHeight(RowHeight);
    if (header) {
        // A plain QWidget paints a style sheet background only with this attribute. The rule below
        // selects by object name, so the tint stays on the row and is not applied to its cells.
        row->setAttribute(Qt::WA_StyledBackground);
        row->setObjectName(QStringLiteral("tableHeader"));
        AppContext::followTheme(row, [row] {
            row->setStyleSheet(QStringLiteral("#tableHeader { background: %1; }").arg(headerTint().name()));
        });
    }
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // The row takes ownership here, so callers may pass cells without a parent.
        cells[i]->setParent(row);
        // A column without a flex factor counts as 1, so an empty list gives all columns the same
        // share.
        layout->addWidget(cells[i], i < flex.size() ? flex[i] : 1);
    }
    return row;
}

QWidget *textRow(const QStringList &texts, bool header, const QList<int> &flex, QWidget *parent)
{
    QList<QWidget *> cells;
    for (const QString &text : texts)
        cells.append(cell(text, nullptr));
    return tableRow(cells, header, flex, parent);
}

// A smooth curve through the points (Catmull-Rom), kept inside 0..100 so it never swings
// out of the chart.
QList<QPointF> curveThrough(const QList<QPointF> &points)
{
    // Two points can only give a straight line, and one or none gives nothing to bend, so they go
    // back as they are.
    if (points.size() < 3)
        return points;
    QList<QPointF> curve;
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        // The neighbours are clamped at both ends: the first piece uses its own start as p0, and
        // the last piece uses its own end as p3.
        const QPointF p0 = points[std::max<qsizetype>(i - 1, 0)];
        const QPointF p1 = points[i];
        const QPointF p2 = points[i + 1];
        const QPointF p3 = points[std::min<qsizetype>(i + 2, points.size() - 1)];
        // t runs from 0 to 7/8. The end of a piece is left out because it is the start of the next
        // one, and the very last point is added after the loop. Sixty samples give 59 * 8 + 1 =
        // 473 points.
        for (int s = 0; s < CurveSteps; ++s) {
            const double t = double(s) / CurveSteps;
            const double t2 = t * t;
            const double t3 = t2 * t;
            // The formula gives p1 at t = 0 and p2 at t = 1, so the curve passes through each
            // sample. Between them it can overshoot: samples 0, 100, 100, 0 give 0.5 * (200 + 50 -
            // 25) = 112.5 halfway through the middle piece, which the clamp cuts to 100.
            const double y = 0.5
                           * ((2 * p1.y()) + (-p0.y() + p2.y()) * t + (2 * p0.y() - 5 * p1.y() + 4 * p2.y() - p3.y()) * t2
                              + (-p0.y() + 3 * p1.y() - 3 * p2.y() + p3.y()) * t3);
            curve.append(QPointF(p1.x() + (p2.x() - p1.x()) * t, std::clamp(y, 0.0, 100.0)));
        }
    }
    curve.append(points.last());
    return curve;
}

} // namespace

namespace {

// A cell of the detail rows: the label at the left in muted 13-point text, the value at
// the right in 14-point bold.
QWidget *statCell(const QString &label, QLabel *&value, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 2, 0, 2);
    auto *name = new QLabel(label, box);
    QFont f = name->font();
    f.setPointSize(13);
    name->setFont(f);
    AppContext::followTheme(name, [name] { name->setStyleSheet(QStringLiteral("color: %1;").arg(mutedText().name())); });
    // The label is handed back through the reference so the caller can fill it later; the box owns
    // it.
    value = new QLabel(box);
    value->setTextFormat(Qt::PlainText);
    QFont b = value->font();
    b.setPointSize(14);
    b.setBold(true);
    value->setFont(b);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(value);
    return box;
}

// Lays the labels out two to a row, left to right: the fifth one (i = 4) lands in row 2, column 0.
// The value labels are appended in the order of the texts, and showCpuCard() relies on that order
// when it writes figures by index.
QWidget *statPairs(const QStringList &labels, QList<QLabel *> &values, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(0);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QLabel *value = nullptr;
        grid->addWidget(statCell(labels[i], value, box), int(i / 2), int(i % 2));
        values.append(value);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

// A clickable address cell: a tap copies the address.
class CopyCell : public ElidedLabel {
public:
    using ElidedLabel::ElidedLabel;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            QGuiApplication::clipboard()->setText(fullText());
    }
};

} // namespace

CpuInfoWidget::CpuInfoWidget(std::shared_ptr<TermModel> termModel, QWidget *parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("monitoringPanel"));
    // Without a registered HostsLogic m_hosts stays as it was made, and the methods that use it
    // test it first; the latency then reads "- ms".
    if (auto hosts = ServiceContainer::instance().find<HostsLogic>())
        m_hosts = hosts->state;
    const AppTheme &theme = AppContext::theme();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The body takes the width of the viewport. With the horizontal bar switched off, a narrow
    // panel makes the cells cut their texts instead of scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("monitoringBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    // The panel stays open while the user switches the theme: its colours follow.
    AppContext::followTheme(body, [this, body] {
        const AppTheme &now = AppContext::theme();
        m_scroll->verticalScrollBar()->setStyleSheet(
            QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; }"
                           "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 20px; }"
                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }")
                .arg(now.scrollThumb.name(QColor::HexArgb)));
        body->setStyleSheet(QStringLiteral("#monitoringBody { background: %1; } QLabel { color: %2; }")
                                .arg(now.background.name(), now.onSurface.name()));
    });
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 8);
    list->setSpacing(0);
    m_scroll->setWidget(body);

    list->addWidget(textRow({QStringLiteral("用户"), QStringLiteral("IP")}, true, {}, body));
    m_user = cell(QString(), nullptr);
    m_user->setObjectName(QStringLiteral("userCell"));
    m_address = new CopyCell(QString(), false, nullptr);
    m_address->setTextFormat(Qt::PlainText);
    m_address->setObjectName(QStringLiteral("addressCell"));
    m_address->setToolTip(QStringLiteral("单击复制"));
    m_address->setCursor(Qt::PointingHandCursor);
    list->addWidget(tableRow({m_user, m_address}, false, {}, body));
    list->addWidget(textRow({QStringLiteral("运行时间"), QStringLiteral("延迟")}, true, {}, body));
    m_runTime = cell(QStringLiteral("-"), nullptr);
    m_runTime->setObjectName(QStringLiteral("runTimeCell"));
    m_latency = cell(QStringLiteral("- ms"), nullptr);
    m_latency->setObjectName(QStringLiteral("latencyCell"));
    list->addWidget(tableRow({m_runTime, m_latency}, false, {}, body));

    // The CPU card.
    m_cpuCard = new QWidget(body);
    m_cpuCard->setObjectName(QStringLiteral("cpuCard"));
    auto *card = new QVBoxLayout(m_cpuCard);
    card->setContentsMargins(8, 8, 8, 8);
    card->setSpacing(6);

    auto *chartBox = new QWidget(m_cpuCard);
    chartBox->setFixedHeight(ChartHeight);
    // The order of adding fixes the page numbers that showChart() uses: 0 is the placeholder, 1
    // the chart with its legend.
    m_chartStack = new QStackedLayout(chartBox);
    auto *empty = ReusablePieChart::buildEmptyState(QStringLiteral("CPU信息读取中"), chartBox);
    empty->setObjectName(QStringLiteral("chartEmptyState"));
    m_chartStack->addWidget(empty);

    auto *chartPane = new QWidget(chartBox);
    auto *chartLayout = new QVBoxLayout(chartPane);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->setSpacing(0);
    auto *legend = new QWidget(chartPane);
    auto *legendRow = new QHBoxLayout(legend);
    legendRow->setContentsMargins(0, 0, 0, 0);
    legendRow->addStretch(1);
    for (const auto &[color, name] : {std::pair{theme.primary, QStringLiteral("CPU")},
                                      std::pair{theme.secondary, QStringLiteral("内存")}}) {
        auto *square = new QLabel(legend);
        square->setFixedSize(10, 10);
        square->setStyleSheet(QStringLiteral("background: %1;").arg(color.name()));
        auto *text = new QLabel(name, legend);
        QFont f = text->font();
        f.setPointSize(12);
        text->setFont(f);
        legendRow->addWidget(square);
        legendRow->addWidget(text);
        legendRow->addSpacing(8);
    }
    legendRow->addStretch(1);
    chartLayout->addWidget(legend);

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setBackgroundVisible(false);
    m_chart->setPlotAreaBackgroundVisible(false);
    m_chart->setMargins(QMargins(0, 0, 0, 0));
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_chart->setAnimationOptions(QChart::SeriesAnimations);
    m_chart->setAnimationDuration(150);
    m_chart->setAnimationEasingCurve(QEasingCurve::Linear);

    // This line holds the CPU points and serves as the upper edge of the area. It is never added
    // to the chart; cpuShown is the copy that gets drawn.
    m_cpuLine = new QLineSeries;
    m_cpuLine->setName(QStringLiteral("CPU"));
    QLinearGradient cpuPen(0, 0, 1, 0);
    // In this mode the gradient runs from 0 to 1 over the drawn shape, so it works before the plot
    // has a size. The plotAreaChanged handler later replaces the line pens with ones in real
    // coordinates.
    cpuPen.setCoordinateMode(QGradient::ObjectBoundingMode);
    cpuPen.setColorAt(0, withOpacity(theme.primary, 0.3));
    cpuPen.setColorAt(1, theme.primary);
    m_cpuLine->setPen(QPen(QBrush(cpuPen), 2));
    m_cpuArea = new QAreaSeries(m_cpuLine);
    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, withOpacity(theme.primary, 0.8));
    fill.setColorAt(0.5, withOpacity(theme.primary, 0.3));
    fill.setColorAt(1, withOpacity(theme.primary, 0.1));
    m_cpuArea->setBrush(fill);
    m_cpuArea->setPen(Qt::NoPen);
    // The area takes the line as its upper edge but does not draw it; the line is added
    // as a series of its own, above the fill.
    auto *cpuShown = new QLineSeries;
    cpuShown->setPen(QPen(QBrush(cpuPen), 2));
    m_memoryLine = new QLineSeries;
    m_memoryLine->setName(QStringLiteral("内存"));
    QLinearGradient memoryPen(0, 0, 1, 0);
    memoryPen.setCoordinateMode(QGradient::ObjectBoundingMode);
    memoryPen.setColorAt(0, withOpacity(theme.secondary, 0.3));
    memoryPen.setColorAt(1, theme.secondary);
    m_memoryLine->setPen(QPen(QBrush(memoryPen), 2));
    m_chart->addSeries(m_cpuArea);
    m_chart->addSeries(cpuShown);
    m_chart->addSeries(m_memoryLine);
    // The chart owns the series added to it, and this line is not one of them. As a child of the
    // area it is deleted together with it.
    m_cpuLine->setParent(m_cpuArea);
    // QLineSeries::replace() with a list emits pointsReplaced, so showChart() writes m_cpuLine
    // alone and the drawn copy follows. Changing single points would not pass through here.
    connect(m_cpuLine, &QLineSeries::pointsReplaced, cpuShown, [this, cpuShown] {
        cpuShown->replace(m_cpuLine->points());
    });

    m_axisX = new QValueAxis;
    m_axisX->setLabelsVisible(false);
    m_axisX->setLineVisible(false);
    m_axisY = new QValueAxis;
    m_axisY->setRange(0, 100);
    // Five ticks over 0 to 100 put the labels at 0, 25, 50, 75 and 100.
    m_axisY->setTickCount(5);
    m_axisY->setLabelFormat(QStringLiteral("%d"));
    m_axisY->setLineVisible(false);
    AppContext::followTheme(m_chart, [this] {
        const QColor grid = withOpacity(AppContext::theme().onSurface, 0.12);
        m_axisX->setGridLineColor(grid);
        m_axisY->setGridLineColor(grid);
        m_axisY->setLabelsColor(mutedText());
    });
    QFont axisFont = m_axisY->labelsFont();
    axisFont.setPointSize(9);
    m_axisY->setLabelsFont(axisFont);
    // The chart measures the label band before the panel has its width and cut every label
    // down to "…"; the five values are short and always fit the band beside the plot.
    m_axisY->setTruncateLabels(false);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignRight);
    // The series and the axes must both be in the chart before they can be attached. Without this
    // step the points would not follow the ranges set on the axes.
    for (QAbstractSeries *series : m_chart->series()) {
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
    }
    // The lines fade in from the left across the whole plot, not per drawn piece.
    connect(m_chart, &QChart::plotAreaChanged, this, [this, cpuShown](const QRectF &area) {
        const auto pen = [&area](const QColor &color) {
            QLinearGradient gradient(area.topLeft(), area.topRight());
            gradient.setColorAt(0, withOpacity(color, 0.3));
            gradient.setColorAt(1, color);
            return QPen(QBrush(gradient), 2);
        };
        cpuShown->setPen(pen(AppContext::theme().primary));
        m_memoryLine->setPen(pen(AppContext::theme().secondary));
    });
    m_chartView = new QChartView(m_chart, chartPane);
    m_chartView->setObjectName(QStringLiteral("usageChart"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setBackgroundBrush(Qt::NoBrush);
    m_chartView->setFrameShape(QFrame::NoFrame);
    // The hovered point lies on the smoothed curve, between samples. Its x is rounded to the
    // nearest sample and the measured values of that sample are shown: x = 3.4 gives sample 3. The
    // points are built again from the model, so the tip matches the latest report.
    const auto tip = [this](const QPointF &point, bool state) {
        if (!state || !m_termModel || m_termModel->cpuReport.value().cpu.isEmpty()) {
            QToolTip::hideText();
            return;
        }
        const UsagePoints points = usagePoints(m_termModel->cpuReport.value().cpu.first(), m_termModel->memoryModel.value());
        // Must come before the clamp, whose upper bound would be -1 for an empty list. Testing the
        // CPU list is enough, because usagePoints() makes both lists equally long.
        if (points.cpu.isEmpty())
            return;
        const qsizetype i = std::clamp<qsizetype>(qRound(point.x()), 0, points.cpu.size() - 1);
        QToolTip::showText(QCursor::pos(), QStringLiteral("CPU: %1%\n内存: %2%").arg(points.cpu[i].y()).arg(points.memory[i].y()),
                           m_chartView);
    };
    connect(cpuShown, &QLineSeries::hovered, this, tip);
    connect(m_memoryLine, &QLineSeries::hovered, this, tip);
    m_chartView->setStyleSheet(
        QStringLiteral("QChartView { background: transparent; } QToolTip { background: white; color: black; }"));
    chartLayout->addWidget(m_chartView, 1);
    m_chartStack->addWidget(chartPane);
    card->addWidget(chartBox);

    auto *bars = new QHBoxLayout;
    bars->setSpacing(8);
    m_cpuBar = new UsageBar(
        QColor(0x21, 0x96, 0xF3), [this] { toggleCpuDetails(); }, m_cpuCard);
    m_cpuBar->setObjectName(QStringLiteral("cpuBar"));
    m_memoryBar = new UsageBar(
        theme.secondary, [this] { toggleMemoryDetails(); }, m_cpuCard);
    m_memoryBar->setObjectName(QStringLiteral("memoryBar"));
    bars->addWidget(m_cpuBar, 1);
    bars->addWidget(m_memoryBar, 1);
    card->addLayout(bars);
    // The order of these labels is tied to cpuFigures in showCpuCard(), and that of the memory
    // labels below to memoryFigures. A label added or moved here needs the same change there.
    m_cpuDetails = statPairs({QStringLiteral("内核态"), QStringLiteral("用户态"), QStringLiteral("I/O 等待"),
                              QStringLiteral("硬件中断"), QStringLiteral("软件中断"), QStringLiteral("虚拟机"),
                              QStringLiteral("虚拟机用户态"), QStringLiteral("虚拟机低优先级")},
                             m_cpuValues, m_cpuCard);
    m_cpuDetails->setObjectName(QStringLiteral("cpuDetails"));
    card->addWidget(m_cpuDetails);
    m_memoryDetails = statPairs({QStringLiteral("总内存"), QStringLiteral("已用内存"), QStringLiteral("缓存"),
                                 QStringLiteral("空闲内存"), QStringLiteral("总交换分区"), QStringLiteral("已用交换")},
                                m_memoryValues, m_cpuCard);
    m_memoryDetails->setObjectName(QStringLiteral("memoryDetails"));
    card->addWidget(m_memoryDetails);
    list->addWidget(m_cpuCard);

    m_disk = new ReusablePieChart(body);
    list->addWidget(m_disk);

    list->addWidget(textRow({QStringLiteral("进程名"), QStringLiteral("PID"), QStringLiteral("CPU"),
                             QStringLiteral("内存")},
                            true, {4, 3, 2, 2}, body));
    m_processes = new QWidget(body);
    m_processes->setObjectName(QStringLiteral("processRows"));
    m_processRows = new QVBoxLayout(m_processes);
    m_processRows->setContentsMargins(0, 0, 0, 0);
    m_processRows->setSpacing(0);
    list->addWidget(m_processes);
    list->addStretch(1);

    // Comes last because it fills the labels, the chart, the disk view and the process rows made
    // above.
    setTermModel(std::move(termModel));
}

CpuInfoWidget::~CpuInfoWidget() = default;

void CpuInfoWidget::setTermModel(std::shared_ptr<TermModel> termModel)
{
    // The test of m_watch lets the first call through even with a null model, which equals the
    // initial m_termModel. Later calls with the same tab do nothing.
    if (termModel == m_termModel && m_watch)
        return;
    m_termModel = std::move(termModel);
    watch();
    showAll();
}

void CpuInfoWidget::watch()
{
    // Replacing the object deletes the old one, and Qt drops the connections that had it as their
    // context. So the tab shown before can no longer trigger updates, and nothing is connected
    // twice.
    m_watch = std::make_unique<QObject>();
    if (m_termModel) {
        TermModel &tab = *m_termModel;
        connect(&tab.cpuReport, &ObservableBase::changed, m_watch.get(), [this] { showCpuCard(); });
        connect(&tab.memoryModel, &ObservableBase::changed, m_watch.get(), [this] { showCpuCard(); });
        connect(&tab.topProcesses, &ObservableBase::changed, m_watch.get(), [this] { showProcesses(); });
        // m_termModel can be used unchecked in here: the connection is made only for a tab that
        // exists, and setTermModel() renews the watch whenever it changes the tab.
        connect(&tab.fileSystemData, &ObservableBase::changed, m_watch.get(),
                [this] { m_disk->setFileSystemData(m_termModel->fileSystemData.value()); });
        connect(&tab.runTimeText, &ObservableBase::changed, m_watch.get(), [this] { showHeader(); });
    }
    // Ping results are shared by the hosts and do not belong to the tab, so they are watched even
    // when no tab is set.
    if (m_hosts)
        connect(&m_hosts->pingResults, &ObservableBase::changed, m_watch.get(), [this] { showLatency(); });
}

void CpuInfoWidget::showAll()
{
    showHeader();
    showLatency();
    showCpuCard();
    m_disk->setFileSystemData(m_termModel ? m_termModel->fileSystemData.value() : FileSystemData{});
    showProcesses();
}

void CpuInfoWidget::showHeader()
{
    const HostModel *host = m_termModel ? m_termModel->host.get() : nullptr;
    m_user->setFullText(host ? safeLine(host->username) : QString());
    m_address->setFullText(host ? safeLine(host->ipAddress) : QString());
    m_address->setToolTip(QStringLiteral("单击复制"));
    m_runTime->setFullText(m_termModel ? m_termModel->runTimeText.value() : QStringLiteral("-"));
}

void CpuInfoWidget::showLatency()
{
    QString value = QStringLiteral("-");
    const HostModel *host = m_termModel ? m_termModel->host.get() : nullptr;
    // Looked up by address. The contains() test keeps a host without a result ("- ms") apart from
    // one whose result is 0 ("0 ms").
    if (host && m_hosts && m_hosts->pingResults.contains(host->ipAddress))
        value = QString::number(m_hosts->pingResults.value(host->ipAddress));
    m_latency->setFullText(value + QStringLiteral(" ms"));
}

int CpuInfoWidget::memoryPercent(const MemoryModel &memory)
{
    return memory.usedPercent();
}

CpuInfoWidget::UsagePoints CpuInfoWidget::usagePoints(const CpuData &cpu, const MemoryModel &memory)
{
    UsagePoints points;
    // The longer history sets the length, and the shorter one is filled up with 0 at its end. With
    // three CPU samples and two of memory, the third memory point is (2, 0). Both lists share one
    // index, which the chart's tooltip counts on.
    const qsizetype n = std::max(cpu.history.size(), memory.history.size());
    for (qsizetype i = 0; i < n; ++i) {
        points.cpu.append(QPointF(double(i), i < cpu.history.size() ? cpu.history[i] : 0));
        points.memory.append(QPointF(double(i), i < memory.history.size() ? memory.history[i] : 0));
    }
    return points;
}

QString CpuInfoWidget::processMemoryText(const TopProcess &process)
{
    // A known memUsage is divided by 1000 and shown with one decimal, so 51200 reads "51.2M".
    // Without it the share in mem is shown as a percentage.
    if (process.memUsage)
        return QString::number(double(*process.memUsage) / 1000.0, 'f', 1) + u'M';
    return QString::number(process.mem, 'f', 1) + u'%';
}

void CpuInfoWidget::toggleCpuDetails()
{
    m_cpuDetailsVisible = !m_cpuDetailsVisible;
    showCpuCard();
}

void CpuInfoWidget::toggleMemoryDetails()
{
    m_memoryDetailsVisible = !m_memoryDetailsVisible;
    showCpuCard();
}

void CpuInfoWidget::showCpuCard()
{
    // Guards the first() calls below, which need a non-empty list. Without a CPU row the whole
    // card is hidden, and the toggle flags keep their state until it returns.
    const bool hasRows = m_termModel && !m_termModel->cpuReport.value().cpu.isEmpty();
    m_cpuCard->setVisible(hasRows);
    if (!hasRows)
        return;
    // The card shows the first row of the report; further rows are not used here.
    const CpuData &cpu = m_termModel->cpuReport.value().cpu.first();
    const MemoryModel &memory = m_termModel->memoryModel.value();
    showChart(cpu, memory);

    m_cpuBar->setValue(cpu.total / 100.0, QStringLiteral("CPU:") + QString::number(cpu.total) + u'%');
    const int percent = memoryPercent(memory);
    m_memoryBar->setValue(percent / 100.0, QStringLiteral("已使用:") + QString::number(percent) + QStringLiteral("%/")
                                               + MemoryModel::formatSize(memory.used));

    m_cpuDetails->setVisible(m_cpuDetailsVisible);
    // Must stay in the order of the labels given to statPairs() and hold at least as many entries,
    // because the loop runs by the number of labels and would otherwise read past the end.
    const int cpuFigures[] = {cpu.system, cpu.user, cpu.iowait, cpu.irq, cpu.softirq, cpu.steal, cpu.guest, cpu.guestNice};
    for (qsizetype i = 0; i < m_cpuValues.size(); ++i)
        m_cpuValues[i]->setText(QString::number(cpuFigures[i]) + u'%');
    m_memoryDetails->setVisible(m_memoryDetailsVisible);
    // The same rule as for the CPU figures. The entries are optional, and a figure that is not
    // known is passed on to formatSize() as such.
    const std::optional<qint64> memoryFigures[] = {memory.total, memory.used, memory.buffCache,
                                                   memory.free, memory.swapTotal, memory.swapUsed};
    for (qsizetype i = 0; i < m_memoryValues.size(); ++i)
        m_memoryValues[i]->setText(MemoryModel::formatSize(memoryFigures[i]));
}

void CpuInfoWidget::showChart(const CpuData &cpu, const MemoryModel &memory)
{
    // Both histories need a sample; if one is empty the placeholder is shown and the lines keep
    // their old points unseen.
    if (cpu.history.isEmpty() || memory.history.isEmpty()) {
        m_chartStack->setCurrentIndex(0);
        return;
    }
    m_chartStack->setCurrentIndex(1);
    const UsagePoints points = usagePoints(cpu, memory);
    // 0 to n - 1; a single sample still gets a span to stand in.
    m_axisX->setRange(0, double(std::max<qsizetype>(points.cpu.size() - 1, 1)));
    m_cpuLine->replace(curveThrough(points.cpu));
    m_memoryLine->replace(curveThrough(points.memory));
}

void CpuInfoWidget::showProcesses()
{
    const QList<TopProcess> none;
    const QList<TopProcess> &processes = m_termModel ? m_termModel->topProcesses.value().topProcesses : none;
    // The rows stay from one sample to the next and take the new texts: a sample lays out
    // the panel anew only when the number of rows changes.
    while (m_processRows->count() > processes.size()) {
        QLayoutItem *item = m_processRows->takeAt(m_processRows->count() - 1);
        // takeAt() only removes the entry from the layout. The row widget would live on as a child
        // of m_processes, so it and the layout item are deleted separately.
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < processes.size(); ++i) {
        const TopProcess &process = processes[i];
        const QStringList texts{safeLine(process.name), QString::number(process.pid),
                                QString::number(process.cpu, 'f', 1) + u'%', processMemoryText(process)};
        if (i < m_processRows->count()) {
            // tableRow() makes the cells direct children of the row, in column order, so cell c
            // takes text c. Row i of the layout belongs to process i, as rows are added and
            // removed at the end only.
            const QList<ElidedLabel *> cells = m_processRows->itemAt(int(i))->widget()->findChildren<ElidedLabel *>(Qt::FindDirectChildrenOnly);
            for (qsizetype c = 0; c < cells.size() && c < texts.size(); ++c)
                cells[c]->setFullText(texts[c]);
            continue;
        }
        QWidget *row = textRow(texts, false, {4, 3, 2, 2}, m_processes);
        row->setObjectName(QStringLiteral("processRow"));
        m_processRows->addWidget(row);
    }
}

} // namespace tavrix
