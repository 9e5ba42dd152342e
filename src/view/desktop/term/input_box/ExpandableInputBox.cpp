#include "view/desktop/term/input_box/ExpandableInputBox.h"

#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/terminal/TerminalModel.h"
#include "view/common/AppContext.h"
#include "view/common/PaintedIcon.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace tavrix {

namespace {

constexpr int SendIconSize = 16;
constexpr qreal CollapsedRadius = 25;
constexpr qreal ExpandedRadius = 10;

QColor iconColor()
{
    QColor color = AppContext::theme().onSurface;
    color.setAlphaF(0.8f);
    return color;
}

// A laptop: a screen above a wider base.
void paintLaptop(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = box.width() / 16.0;
    painter.translate(box.topLeft());
    painter.setPen(QPen(color, 1.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(3 * s, 3 * s, 10 * s, 7 * s), 1 * s, 1 * s);
    painter.drawLine(QPointF(1 * s, 13 * s), QPointF(15 * s, 13 * s));
    painter.restore();
}

// A paper plane pointing right.
QIcon sendIcon(const QColor &color)
{
    return paintedIcon(
        SendIconSize,
        [&color](QPainter &painter) {
            QPainterPath plane;
            plane.moveTo(2, 2.5);
            plane.lineTo(14.5, 8);
            plane.lineTo(2, 13.5);
            plane.lineTo(4, 8.8);
            plane.lineTo(9, 8);
            plane.lineTo(4, 7.2);
            plane.closeSubpath();
            painter.fillPath(plane, color);
        },
        {2.0});
}

} // namespace

ExpandableInputBox::ExpandableInputBox(QWidget *parent)
    : ExpandableInputBox(ServiceContainer::instance().ensure<TermLogic>()->state, parent)
{
}

ExpandableInputBox::ExpandableInputBox(std::shared_ptr<TermState> termState, QWidget *parent)
    : QWidget(parent)
    , m_termState(std::move(termState))
    , m_field(new QLineEdit(this))
    , m_send(new QToolButton(this))
    , m_animation(this, "openness")
{
    setObjectName(QStringLiteral("expandableInputBox"));
    setFixedHeight(BoxHeight);
    setMinimumWidth(40);
    setFixedWidth(CollapsedWidth);
    setToolTip(QStringLiteral("发送命令到所有终端"));
    setCursor(Qt::PointingHandCursor);

    m_field->setObjectName(QStringLiteral("sendAllField"));
    m_field->setPlaceholderText(QStringLiteral("在此处输入命令将发送到所有活动终端"));
    m_field->setFrame(false);
    QFont font = m_field->font();
    font.setPixelSize(14);
    m_field->setFont(font);
    AppContext::followTheme(m_field, [this] {
        const AppTheme &theme = AppContext::theme();
        m_field->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; padding-left: 10px; color: %1; }")
                .arg(theme.onSurface.name(QColor::HexArgb)));
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::PlaceholderText, theme.hint);
        m_field->setPalette(palette);
    });
    m_field->setCursor(Qt::IBeamCursor);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, &ExpandableInputBox::sendAllIterm);

    m_send->setObjectName(QStringLiteral("sendAllButton"));
    AppContext::followTheme(m_send, [this] { m_send->setIcon(sendIcon(iconColor())); });
    m_send->setIconSize(QSize(SendIconSize, SendIconSize));
    m_send->setAutoRaise(true);
    // A click on the button must not take the focus from the field, or an empty field
    // would fold the box away under the pointer.
    m_send->setFocusPolicy(Qt::NoFocus);
    connect(m_send, &QToolButton::clicked, this, &ExpandableInputBox::sendAllIterm);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(0);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_send);
    m_field->hide();
    m_send->hide();

    m_animation.setDuration(AnimationMs);
    m_animation.setEasingCurve(QEasingCurve::InOutCubic);
}

void ExpandableInputBox::sendToAll(const TermState &state, const QString &text)
{
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    line += u'\n';
    for (const TermRow *row : {&state.terms, &state.splitTerms}) {
        for (const std::shared_ptr<TermModel> &tab : row->values()) {
            if (tab && tab->terminal())
                tab->terminal()->paste(line);
        }
    }
}

void ExpandableInputBox::sendAllIterm()
{
    if (m_termState)
        sendToAll(*m_termState, m_field->text());
    const QPointer<QLineEdit> field(m_field);
    QTimer::singleShot(ClearDelayMs, this, [field] {
        if (!field)
            return;
        field->clear();
        field->setFocus();
    });
}

void ExpandableInputBox::setOpenness(qreal openness)
{
    m_openness = openness;
    setFixedWidth(int(std::lround(CollapsedWidth + (ExpandedWidth - CollapsedWidth) * openness)));
    update();
}

qreal ExpandableInputBox::cornerRadius() const
{
    return CollapsedRadius + (ExpandedRadius - CollapsedRadius) * m_openness;
}

void ExpandableInputBox::animateTo(qreal openness)
{
    m_animation.stop();
    m_animation.setStartValue(m_openness);
    m_animation.setEndValue(openness);
    m_animation.start();
}

void ExpandableInputBox::expand()
{
    if (m_expanded)
        return;
    m_expanded = true;
    setToolTip(QString());
    setCursor(Qt::ArrowCursor);
    m_field->show();
    m_send->show();
    m_field->setFocus();
    animateTo(1);
    update();
}

void ExpandableInputBox::collapse()
{
    if (!m_expanded)
        return;
    m_expanded = false;
    setToolTip(QStringLiteral("发送命令到所有终端"));
    setCursor(Qt::PointingHandCursor);
    m_field->hide();
    m_send->hide();
    animateTo(0);
    update();
}

void ExpandableInputBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_expanded)
        expand();
    event->accept();
}

bool ExpandableInputBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::FocusOut && m_field->text().isEmpty())
        collapse();
    return QWidget::eventFilter(watched, event);
}

void ExpandableInputBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const qreal radius = std::min(cornerRadius(), box.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppContext::theme().background);
    painter.drawRoundedRect(box, radius, radius);
    if (!m_expanded) {
        const QRectF icon(box.center().x() - SendIconSize / 2.0, box.center().y() - SendIconSize / 2.0, SendIconSize, SendIconSize);
        paintLaptop(painter, icon, iconColor());
    }
}

} // namespace tavrix
