/*
 * Shows one server notice and turns taps on its two buttons into actions. setNotice() keeps the
 * JSON object and fills the labels from it through shownText(), while the address and the id are
 * read from the kept object again at the moment of a click, so a tap acts on the notice set last.
 * Closing emits the id and leaves the card itself as it is. The background and the cross take
 * their colours from the theme at each paint; the texts hold theirs in style sheets, which
 * applyColours() has to write anew.
 */
#include "NoticeCard.h"

#include "MenuGlyphs.h"
#include "core/common/util/ErrorLog.h"
#include "core/i18n/Messages.h"
#include "view/common/AppContext.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>

namespace tavrix {

namespace notice_card {

// The card's close icon: a small cross.
class CloseIcon : public QAbstractButton {
public:
    explicit CloseIcon(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("noticeClose"));
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt repaint the button when the pointer enters or leaves; the lit disc in
        // paintEvent() depends on that.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fg = AppContext::theme().onSecondary;
        if (underMouse()) {
            QColor lit = fg;
            lit.setAlphaF(0.12f);
            p.setPen(Qt::NoPen);
            p.setBrush(lit);
            p.drawEllipse(rect().adjusted(2, 2, -2, -2));
        }
        // A 24-unit square shrinks to 14 pixels, and the offset of 7 centres it in the 28-pixel
        // button (7 + 14 + 7). The pen is scaled too: 2.4 units come out 1.4 pixels wide.
        p.translate(7, 7);
        p.scale(14.0 / 24, 14.0 / 24);
        p.setPen(QPen(fg, 2.4, Qt::SolidLine, Qt::RoundCap));
        drawMenuGlyph(p, QStringLiteral("close"));
    }
};

} // namespace notice_card

NoticeCard::NoticeCard(QWidget *parent)
    : QWidget(parent)
    , m_opener(systemUrlOpener())
    , m_title(new QLabel(this))
    , m_content(new QLabel(this))
    , m_view(new QPushButton(this))
    , m_close(new notice_card::CloseIcon(this))
{
    setObjectName(QStringLiteral("noticeCard"));
    m_title->setObjectName(QStringLiteral("noticeTitle"));
    m_content->setObjectName(QStringLiteral("noticeContent"));
    for (QLabel *label : {m_title, m_content}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    m_view->setObjectName(QStringLiteral("noticeView"));
    m_view->setCursor(Qt::PointingHandCursor);
    m_view->setMinimumWidth(56);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    actions->addWidget(m_view);
    actions->addStretch(1);
    actions->addWidget(m_close);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 10);
    column->setSpacing(6);
    column->addWidget(m_title);
    column->addWidget(m_content);
    column->addLayout(actions);

    connect(m_view, &QPushButton::clicked, this, &NoticeCard::openUrl);
    connect(m_close, &QAbstractButton::clicked, this, [this] { Q_EMIT closeTapped(noticeId()); });
    applyColours();
}

QString NoticeCard::idText(const QJsonValue &id)
{
    if (id.isString())
        return id.toString();
    if (id.isDouble()) {
        const double number = id.toDouble();
        // Below 2^53 a double holds every whole number exactly, so the cast loses nothing and 12.0
        // gives "12".
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9.007199254740992e15)
            return QString::number(qint64(number));
        // Seventeen significant digits tell any two doubles apart, so different numeric ids never
        // fall together as text.
        return QString::number(number, 'g', 17);
    }
    if (id.isBool())
        return id.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (id.isNull())
        return QStringLiteral("null");
    // A missing id, an array or an object ends here as empty text, while a JSON null gives "null".
    return QString();
}

QString NoticeCard::shownText(const QJsonValue &value)
{
    if (!value.isString())
        return QString();
    const QString text = value.toString();
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Escape (0x1B) becomes U+241B, and a carriage return becomes U+240D, so a CR LF pair
        // shows a mark before its line break. Delete needs its own case because it lies outside
        // the 0x00 to 0x1F run. Surrogate halves reach the last branch unchanged, so characters
        // outside the basic plane stay whole.
        if (u == u'\n' || u == u'\t')
            shown += c;
        else if (u < 0x20)
            shown += QChar(char16_t(0x2400 + u)); // the Control Pictures block
        else if (u == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if (u >= 0x80 && u <= 0x9F)
            shown += QChar(char16_t(0xFFFD));
        else
            shown += c;
    }
    return shown;
}

QString NoticeCard::url() const
{
    const QJsonValue url = m_notice.value(QStringLiteral("url"));
    return url.isString() ? url.toString() : QString();
}

void NoticeCard::setNotice(const QJsonObject &notice)
{
    m_notice = notice;
    m_title->setText(shownText(notice.value(QStringLiteral("title"))));
    m_content->setText(shownText(notice.value(QStringLiteral("content"))));
    // Hiding the empty label also takes its place and spacing out of the column.
    m_content->setVisible(!m_content->text().isEmpty());
    m_view->setText(url().isEmpty() ? QString() : tr_(QStringLiteral("查看")));
    // Without an address there is nothing to look at: no empty button either.
    m_view->setVisible(!url().isEmpty());
}

void NoticeCard::openUrl()
{
    const QString address = url();
    if (address.isEmpty())
        return;
    // The qualified name is needed: a plain openUrl would find this method, which takes no
    // arguments. A failure comes back as a Result and is reported, with the card left as it was.
    const Result<void> opened = tavrix::openUrl(address, m_opener);
    if (!opened)
        reportUncaughtError(UncaughtErrorLabel, opened.error().message, currentStackTrace());
}

void NoticeCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The style sheets hold the colour as fixed text, so they must be rebuilt; a palette change is
    // the cue.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void NoticeCard::applyColours()
{
    // On the secondary colour the texts take its own foreground, whatever the theme.
    const QString fg = AppContext::theme().onSecondary.name(QColor::HexArgb);
    // The colour is written as #AARRGGBB, which keeps its alpha.
    m_title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 14px; background: transparent;").arg(fg));
    m_content->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(fg));
}

void NoticeCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, AppContext::theme().secondary);
}

} // namespace tavrix
