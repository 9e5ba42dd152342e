/*
 * Builds a two-page stack once, with the empty-state block at index 0 and the ring beside its
 * legend at index 1, and afterwards only feeds it. Each sample goes through setFileSystemData,
 * which picks the page by whether a root file system was found, then passes segments to the ring
 * and text to the label over it. The legend lines are the one part torn down and rebuilt, guarded
 * by the list of strings last shown. The ring's shares are worked out from the available and total
 * sizes, while the centre text is taken as it stands in the record.
 */
#include "ReusablePieChart.h"

#include "core/common/theme/ColorUtil.h"
#include "core/common/util/FormatUtil.h"
#include "view/common/AppContext.h"
#include "view/common/PaintedIcon.h"
#include "view/desktop/hosts/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetrics>
#include <QPainter>
#include <QStackedLayout>
#include <QStaticText>

namespace tavrix {

namespace {

constexpr int RingBox = 80;
constexpr int EmptyStateHeight = 200;

// Plain text keeps Qt from guessing at markup, so a "<" in the text is shown as typed.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A fixed grey, independent of the theme, so the empty state's icon and text can be coloured once
// when they are built.
QColor greyTone()
{
    return QColor(0x9E, 0x9E, 0x9E);
}

// The percentage in the ring's centre. It lies over the turning ring and is painted again
// with every frame of it: its text is laid out once, when it changes, not for each frame.
class RingCentreLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Takes the place of QLabel's own drawing, so the centring is worked out here: text 30 wide in
    // a label 80 wide starts at x = 25.
    void paintEvent(QPaintEvent *) override
    {
        // The font is compared as well as the text because the prepared layout holds for one font
        // only.
        if (m_laidOut.text() != text() || m_font != font()) {
            m_font = font();
            m_laidOut.setText(text());
            m_laidOut.setTextFormat(Qt::PlainText);
            m_laidOut.prepare(QTransform(), m_font);
        }
        QPainter painter(this);
        painter.setFont(m_font);
        // The colour is read at every paint and is no part of the layout, so a palette change
        // needs no new layout.
        painter.setPen(palette().color(foregroundRole()));
        const QSizeF size = m_laidOut.size();
        painter.drawStaticText(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), m_laidOut);
    }

private:
    QStaticText m_laidOut;
    QFont m_font;
};

} // namespace

// The reference stays valid for the whole run, since the colour is a function-local static.
const QColor &ReusablePieChart::freeColor()
{
    static const QColor blue(0x21, 0x96, 0xF3);
    return blue;
}

ReusablePieChart::ReusablePieChart(QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
    , m_ring(nullptr)
    , m_percent(nullptr)
{
    setObjectName(QStringLiteral("diskSection"));
    // Leaves room for the ring's box of 80 and the row's margins of 8 above and below, 96
    // together.
    setMinimumHeight(100);
    // The order of the pages matters: setFileSystemData switches by index, 0 for this block and 1
    // for the chart.
    m_stack->addWidget(buildEmptyState(QStringLiteral("暂无存储设备信息"), this));

    auto *chart = new QWidget(this);
    auto *row = new QHBoxLayout(chart);
    row->setContentsMargins(0, 8, 0, 8);
    auto *left = new QWidget(chart);
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *box = new QWidget(left);
    box->setFixedSize(RingBox, RingBox);
    auto *boxLayout = new QStackedLayout(box);
    boxLayout->setStackingMode(QStackedLayout::StackAll);
    m_ring = new AnimatedRingChart({}, 300, box);
    m_ring->setObjectName(QStringLiteral("diskRing"));
    m_percent = new RingCentreLabel(box);
    m_percent->setTextFormat(Qt::PlainText);
    m_percent->setObjectName(QStringLiteral("diskPercent"));
    m_percent->setAlignment(Qt::AlignCenter);
    QFont bold = m_percent->font();
    bold.setPixelSize(20);
    bold.setBold(true);
    m_percent->setFont(bold);
    // The label covers the ring, so without this it would take the mouse events meant for the ring
    // beneath.
    m_percent->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With StackAll every widget is visible and the current one is raised. The first one added
    // becomes current, so the label must go in before the ring to lie on top of it.
    boxLayout->addWidget(m_percent);
    boxLayout->addWidget(m_ring);
    leftLayout->addWidget(box, 0, Qt::AlignCenter);
    row->addWidget(left, 1);

    m_legend = new QWidget(chart);
    m_legend->setObjectName(QStringLiteral("diskLegend"));
    m_legendLines = new QVBoxLayout(m_legend);
    m_legendLines->setContentsMargins(0, 0, 8, 0);
    m_legendLines->setSpacing(2);
    m_legendLines->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // The mount points' grey is set here, for every line the legend will hold: the lines
    // are laid out anew only when their text changes, so a colour given to each label
    // would stay the one of the theme that was current then.
    AppContext::followTheme(m_legend, [this] {
        const QColor muted = adjustColorBrightness(AppContext::theme().onSurface, 0.6);
        m_legend->setStyleSheet(QStringLiteral("QLabel#legendMount { color: %1; }").arg(muted.name()));
    });
    row->addWidget(m_legend, 1);
    m_stack->addWidget(chart);
    m_stack->setCurrentIndex(0);
}

// The two shares add up to 100: a usage of 42 gives segments of 42 and 58. At 100 the free segment
// is left out rather than added with no length; at 0 the used segment stays in front with the
// value 0.
QList<ChartSegment> ReusablePieChart::segmentsFor(const FileSystemInfo &root)
{
    const UsageAndColor usage = calculateUsageAndColor(root.available, root.size);
    QList<ChartSegment> segments{{double(usage.percent), usage.color}};
    if (usage.percent != 100)
        segments.append({double(100 - usage.percent), freeColor()});
    return segments;
}

QString ReusablePieChart::legendText(const FileSystemInfo &info)
{
    return formatKBRounded(info.used()) + u'/' + formatKBRounded(info.size);
}

void ReusablePieChart::setFileSystemData(const FileSystemData &data)
{
    const std::optional<FileSystemInfo> root = data.getRoot();
    if (!root) {
        // Ring, percentage and m_legendShown keep their last contents here, so when a root file
        // system comes back with the same legend text, the existing lines are shown again without
        // a rebuild.
        m_stack->setCurrentIndex(0);
        return;
    }
    m_stack->setCurrentIndex(1);
    m_ring->setSegments(segmentsFor(*root));
    m_percent->setText(root->percent);

    // The legend is laid out anew only when what it says changed, not for every sample.
    // The sizes' tooltip, the total, is the figure their text ends with.
    QStringList legend;
    // Two entries for each file system, mount then sizes, in the data's order; a changed order
    // therefore counts as a change too.
    for (const FileSystemInfo &info : data.fsSize)
        legend << info.mount << legendText(info);
    if (legend == m_legendShown)
        return;
    m_legendShown = legend;
    // takeAt hands the item to the caller, and deleting an item does not delete its widget. The
    // widget goes first, because it can only be reached through the item.
    while (QLayoutItem *item = m_legendLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const FileSystemInfo &info : data.fsSize) {
        auto *line = new QWidget(m_legend);
        line->setObjectName(QStringLiteral("legendLine"));
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto *dot = new QLabel(line);
        dot->setFixedSize(8, 8);
        // A radius of half the side turns the 8 by 8 square into a disc.
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(freeColor().name()));
        layout->addWidget(dot);
        auto *mount = new ElidedLabel(info.mount, true, line);
        mount->setTextFormat(Qt::PlainText);
        // Must match the selector in the style sheet the constructor puts on m_legend, which is
        // where the grey comes from.
        mount->setObjectName(QStringLiteral("legendMount"));
        QFont small = mount->font();
        small.setPointSize(11);
        mount->setFont(small);
        const QString sizes = legendText(info);
        auto *size = new ElidedLabel(sizes, false, line);
        size->setTextFormat(Qt::PlainText);
        size->setObjectName(QStringLiteral("legendSize"));
        size->setFont(small);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        size->setToolTip(formatKBRounded(info.size));
        // The two parts share the line equally while both fit; where they do not, the
        // figures keep their whole width and the mount point gives way.
        size->setMinimumWidth(QFontMetrics(small).horizontalAdvance(sizes) + 2);
        layout->addWidget(mount, 1);
        layout->addWidget(size, 1);
        m_legendLines->addWidget(line);
    }
}

QWidget *ReusablePieChart::buildEmptyState(const QString &text, QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("emptyState"));
    block->setMinimumHeight(0);
    // Only an upper limit, so the block can be lower than this where its layout allows.
    block->setMaximumHeight(EmptyStateHeight);
    auto *layout = new QVBoxLayout(block);
    layout->setAlignment(Qt::AlignCenter);
    auto *icon = new QLabel(block);
    const QColor grey = greyTone();
    // A storage drum: three stacked discs.
    icon->setPixmap(gridLineIcon(48, grey, 1.6, [](QPainter &p) {
                        // The ellipse's centre line is at y = 5.5, where the two sides begin; they
                        // end at 18.5, the centre line of the lowest arc.
                        p.drawEllipse(QRectF(5, 3, 14, 5));
                        p.drawLine(QPointF(5, 5.5), QPointF(5, 18.5));
                        p.drawLine(QPointF(19, 5.5), QPointF(19, 18.5));
                        // QPainter counts angles in sixteenths of a degree, anticlockwise from
                        // three o'clock. Starting at 180 degrees and running on for 180 draws the
                        // lower half, the visible front edge of a disc.
                        p.drawArc(QRectF(5, 9, 14, 5), 180 * 16, 180 * 16);
                        p.drawArc(QRectF(5, 16, 14, 5), 180 * 16, 180 * 16);
                    }).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *label = plainLabel(text, block);
    label->setObjectName(QStringLiteral("emptyStateText"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(grey.name()));
    layout->addWidget(label, 0, Qt::AlignHCenter);
    return block;
}

} // namespace tavrix
