/*
 * Shows the most recently connected hosts as a scrolling list of cards and opens a terminal for
 * the one tapped. The host list in HostServiceLogic's state drives it: each change runs rebuild,
 * which picks the hosts through recentHosts and replaces all rows. A row knows only the texts
 * taken from its host and a callback; the callback carries the host's id to connectHost, which
 * looks the host up again and hands the id to HostsLogic.
 */
#include "FastConnection.h"

#include "TermIcons.h"
#include "core/common/util/FormatUtil.h"
#include "core/common/util/SafeText.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/ColorDot.h"
#include "view/common/Snackbar.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrix {

namespace {

// The leading circle with the host's initial.
class InitialBadge : public ColorDot {
public:
    InitialBadge(QString text, QColor color, QWidget *parent)
        : ColorDot(color, 40, parent)
        , m_text(std::move(text))
    {
        // Lets clicks on the badge fall through to the row beneath, so the whole card can be
        // tapped.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintDot(p);
        QFont f = font();
        f.setPixelSize(18);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// One row: a rounded card with the host's initial, name, address and last connection.
class HostRow : public QWidget {
public:
    // Texts are read from the host here and not updated later; a changed host is shown by a new
    // row from rebuild.
    HostRow(const HostModel &host, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("fastConnectionRow"));
        setProperty("hostId", host.id);
        setCursor(Qt::PointingHandCursor);
        // Without this attribute Qt sends no hover events, and event() below would not repaint the
        // card as the mouse enters or leaves.
        setAttribute(Qt::WA_Hover);
        const AppTheme &theme = AppContext::theme();

        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(14);
        layout->addWidget(new InitialBadge(FastConnection::initial(host), theme.primary, this));

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(FastConnection::title(host), this);
        title->setObjectName(QStringLiteral("fastConnectionTitle"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto *subtitle = new QLabel(FastConnection::subtitle(host), this);
        subtitle->setObjectName(QStringLiteral("fastConnectionSubtitle"));
        QFont small = subtitle->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        subtitle->setFont(small);
        subtitle->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, 0.7);")
                                    .arg(theme.onBackground.red())
                                    .arg(theme.onBackground.green())
                                    .arg(theme.onBackground.blue()));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);

        auto *arrow = new QToolButton(this);
        arrow->setObjectName(QStringLiteral("fastConnectionArrow"));
        arrow->setIcon(term_icons::icon(term_icons::Glyph::ArrowForward, theme.onBackground, 18));
        arrow->setAutoRaise(true);
        arrow->setCursor(Qt::PointingHandCursor);
        // The button consumes its own mouse events, so a click on the arrow does not also reach
        // the row's mouseReleaseEvent and connect twice.
        connect(arrow, &QToolButton::clicked, this, [this] { m_onTap(); });
        layout->addWidget(arrow);

        // The card's elevation.
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(6);
        shadow->setOffset(0, 1);
        shadow->setColor(QColor(0, 0, 0, 60));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
        const AppTheme &theme = AppContext::theme();
        QColor fill = theme.onBackground;
        // The card is the theme's text colour laid on thinly, at 4 %, and at 10 % under the mouse,
        // so it stands out in light and dark themes alike.
        fill.setAlphaF(underMouse() ? 0.10f : 0.04f);
        p.fillPath(path, fill);
    }

    // Acts on release and only inside the card, so pressing and then dragging off it cancels the
    // tap. The callback comes last, because it may lead to a rebuild that retires this row.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(event);
    }

private:
    std::function<void()> m_onTap;
};

// Pads with a zero to two places: 7 gives 07, while 12 stays 12.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// The list widget is made without a parent and passes to the scroll area in setWidget(). The
// connection keeps the rows in step with later changes, and the direct rebuild() fills in the
// hosts already there.
FastConnection::FastConnection(QWidget *parent)
    : QWidget(parent)
    , m_hostsLogic(ServiceContainer::instance().ensure<HostsLogic>())
    , m_hostServiceLogic(ServiceContainer::instance().ensure<HostServiceLogic>())
    , m_list(new QWidget)
    , m_listLayout(new QVBoxLayout(m_list))
{
    setObjectName(QStringLiteral("fastConnection"));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("fastConnectionScroll"));
    // The list is stretched to the viewport's width, so the cards fill it, and scrolls once the
    // rows need more height.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_listLayout->setContentsMargins(10, 10, 10, 10);
    m_listLayout->setSpacing(10);
    scroll->setWidget(m_list);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&m_hostServiceLogic->state->hosts, &ObservableBase::changed, this, &FastConnection::rebuild);
    rebuild();
}

// Drops null entries and hosts that never connected, sorts the rest newest first and cuts the list
// to MaxHosts. With A at 10:00, B never connected, C at 12:00 and D at 10:00, the order before the
// cut is C, A, D. The result shares the host objects with the input, whose own order is left
// alone.
QList<std::shared_ptr<HostModel>> FastConnection::recentHosts(const QList<std::shared_ptr<HostModel>> &hosts)
{
    QList<std::shared_ptr<HostModel>> connected;
    for (const auto &host : hosts) {
        // The sort below dereferences lastConnection without a test, so hosts lacking one must be
        // gone by then.
        if (host && host->lastConnection)
            connected.append(host);
    }
    // Stable, so hosts with the same time keep their list order and do not swap places between
    // rebuilds.
    std::stable_sort(connected.begin(), connected.end(),
                     [](const auto &a, const auto &b) { return *a->lastConnection > *b->lastConnection; });
    if (connected.size() > MaxHosts)
        connected.resize(MaxHosts);
    return connected;
}

// Builds year, month, day, hour and minute and leaves out the seconds. Month 3, day 7 at 9:05
// gives 03-07 09:05 after the year.
QString FastConnection::formatDate(const QDateTime &date)
{
    const QDate day = date.date();
    const QTime time = date.time();
    return QString::number(day.year()) + u'-' + twoDigits(day.month()) + u'-' + twoDigits(day.day()) + u' '
         + twoDigits(time.hour()) + u':' + twoDigits(time.minute());
}

// A host without a last connection gets the word for "none" in place of the date. recentHosts
// filters such hosts out, but this method also accepts one directly.
QString FastConnection::subtitle(const HostModel &host)
{
    const QString when = host.lastConnection ? formatDate(*host.lastConnection) : QStringLiteral("无");
    return QStringLiteral("IP: ") + safeLine(host.ipAddress) + QStringLiteral(" | 最后连接: ") + when;
}

// Falls back to the address when shownName leaves nothing of the name, so the row still says which
// host it is.
QString FastConnection::title(const HostModel &host)
{
    const QString name = shownName(host.name);
    return name.isEmpty() ? safeLine(host.ipAddress) : name;
}

QString FastConnection::initial(const HostModel &host)
{
    // The first letter that shows: a control or directional character would leave the badge blank.
    for (const QChar c : host.name) {
        if (!isUnsafeForLine(c.unicode()))
            return QString(c).toUpper();
    }
    // Reached when the name is empty or holds nothing but characters skipped above.
    return QStringLiteral("?");
}

// Gives the current rows in display order and leaves out entries that have become null.
QList<QWidget *> FastConnection::rows() const
{
    QList<QWidget *> shown;
    for (const auto &row : m_rows) {
        if (row)
            shown.append(row);
    }
    return shown;
}

// The host is looked up by id at the time of the tap, as the list may have changed since the row
// was made. If it is not found, the message has no name and the id is still handed on.
void FastConnection::connectHost(const QString &hostId)
{
    const std::shared_ptr<HostModel> host = m_hostServiceLogic->getHostById(hostId);
    const QString name = host ? title(*host) : QString();
    showSnackbar(QStringLiteral("连接\n正在连接 ") + name + QStringLiteral("..."));
    m_hostsLogic->newConnectTerm(hostId);
}

void FastConnection::rebuild()
{
    for (const auto &row : m_rows) {
        if (row) {
            // Deletion waits for the event loop, so the old row is hidden now or it would show
            // beside the new ones.
            row->hide();
            // A row may be rebuilt from inside its own tap.
            row->deleteLater();
        }
    }
    m_rows.clear();
    // Removes the layout's items, including the stretch from the last run. Deleting an item does
    // not delete its widget; the rows were dealt with above.
    while (QLayoutItem *item = m_listLayout->takeAt(0))
        delete item;

    for (const auto &host : recentHosts(m_hostServiceLogic->state->hosts.value())) {
        // The callback holds its own copy of the id, so it does not depend on the host object or
        // this loop's variable.
        const QString id = host->id;
        auto *row = new HostRow(
            *host, [this, id] { connectHost(id); }, m_list);
        m_listLayout->addWidget(row);
        m_rows.append(row);
    }
    // Pushes the cards to the top when there are too few to fill the height. It has to be added
    // after the rows on each run, since the loop above took the last one out.
    m_listLayout->addStretch(1);
}

} // namespace tavrix
