/*
 * Draws the account card and reports a left click on it as one tap. setUser() switches the two
 * labels between a signed-in and a signed-out look, and the constructor calls it with null, so the
 * card has valid texts before an account is known. The avatar and the labels let mouse events
 * through, which leaves press and release to the card alone; m_pressed links the two.
 */
#include "UserCard.h"

#include "core/i18n/Messages.h"
#include "core/model/UserModel.h"
#include "view/common/AppContext.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tavrix {

namespace user_card {

constexpr int AvatarSize = 40;

// The round avatar with "SSH" in it.
class Avatar : public QWidget {
public:
    explicit Avatar(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("userCardAvatar"));
        setFixedSize(AvatarSize, AvatarSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppTheme &theme = AppContext::theme();
        p.setPen(Qt::NoPen);
        p.setBrush(theme.primary);
        p.drawEllipse(rect());
        QFont font = this->font();
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("SSH"));
    }
};

} // namespace user_card

UserCard::UserCard(QWidget *parent)
    : QWidget(parent)
    , m_name(new QLabel(this))
    , m_hint(new QLabel(this))
{
    setObjectName(QStringLiteral("userCard"));
    setCursor(Qt::PointingHandCursor);
    m_name->setObjectName(QStringLiteral("userCardName"));
    m_hint->setObjectName(QStringLiteral("userCardHint"));
    m_name->setTextFormat(Qt::PlainText);
    m_hint->setTextFormat(Qt::PlainText);
    m_name->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; background: transparent;"));
    m_hint->setStyleSheet(QStringLiteral("font-size: 12px; color: grey; background: transparent;"));
    for (QLabel *label : {m_name, m_hint}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A long name is clipped by the card instead of widening the menu.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addWidget(m_name);
    texts->addWidget(m_hint);
    texts->addStretch(1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new user_card::Avatar(this));
    // The texts get all the width the avatar leaves; the stretches above and below keep them
    // centred, also when the hint is hidden.
    row->addLayout(texts, 1);
    setUser(nullptr);
}

void UserCard::setUser(const std::shared_ptr<UserModel> &user)
{
    if (user) {
        // An account without a name shows an empty line, not the signed-out text. The tooltip
        // carries the full name, since the label may be clipped.
        const QString name = user->name.value_or(QString());
        m_name->setText(name);
        m_name->setToolTip(name);
        m_hint->hide();
    } else {
        m_name->setText(tr_(QStringLiteral("访客用户")));
        m_name->setToolTip(QString());
        m_hint->setText(tr_(QStringLiteral("目前为注销状态")));
        m_hint->show();
    }
}

void UserCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    // Accepting the press keeps it from going on to the parent widget.
    event->accept();
}

void UserCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs a left press that began on the card and a left release inside it, so dragging
    // off before letting go cancels it.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared on the release of any button: with left held, a right click ends the pending tap. It
    // is reset before the signal, so a slot finds the card idle.
    m_pressed = false;
    event->accept();
    if (tap)
        Q_EMIT tapped();
}

void UserCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = AppContext::theme().onSurface;
    fill.setAlphaF(0.06f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, fill);
}

} // namespace tavrix
