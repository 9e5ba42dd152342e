/*
 * Builds one card from its entry and reports what the user does through signals carrying that
 * entry; it downloads, deletes or previews nothing itself. The constructor reads the entry's flags
 * once: myself decides whether a delete button exists, use decides the look and effect of the
 * download button. Entering or leaving with the pointer only emits hoverChanged(), and the frame
 * changes when setHighlighted() is called, so the highlight is up to whoever listens.
 */
#include "CommandMarketCard.h"

#include "core/common/theme/ColorUtil.h"
#include "view/common/AppContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

namespace command_market_card {

// The label has no parent yet; it gets the card as its parent once its row joins the card's
// layout. The format is set explicitly because a QLabel otherwise guesses from the text, and a
// title such as "<b>x</b>" would be rendered as markup.
QLabel *plainLabel(const QString &text, const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace command_market_card

CommandMarketCard::CommandMarketCard(CommandMarketModel entry, QWidget *parent)
    : QFrame(parent)
    , m_entry(std::move(entry))
    , m_download(new QPushButton(this))
{
    using command_market_card::plainLabel;
    setObjectName(QStringLiteral("commandMarketCard"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);

    auto *title = plainLabel(m_entry.title, QStringLiteral("marketCardTitle"));
    QFont big = title->font();
    big.setPixelSize(18);
    big.setBold(true);
    title->setFont(big);
    auto *first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    // The title takes all spare width, which keeps the delete button at the right edge.
    first->addWidget(title, 1);
    // On other entries m_remove stays null, so callers of removeButton() must check it.
    if (m_entry.myself) {
        m_remove = new QPushButton(QStringLiteral("删除"), this);
        m_remove->setObjectName(QStringLiteral("marketRemoveButton"));
        m_remove->setCursor(Qt::PointingHandCursor);
        m_remove->setStyleSheet(QStringLiteral("QPushButton { background: #E53935; color: white; border: none;"
                                               " border-radius: 6px; padding: 4px 14px; }"));
        first->addWidget(m_remove);
        connect(m_remove, &QPushButton::clicked, this, [this] { Q_EMIT removeRequested(m_entry); });
    }

    auto *remark = plainLabel(m_entry.remark, QStringLiteral("marketCardRemark"));
    // An entry without a remark keeps its empty line, so all cards stand alike.
    remark->setMinimumHeight(remark->fontMetrics().height());

    const QColor dim = AppContext::theme().hint;
    auto *third = new QHBoxLayout;
    third->setContentsMargins(0, 0, 0, 0);
    third->setSpacing(24);
    const QString dimStyle = QStringLiteral("color: %1;").arg(dim.name());
    const QList<std::pair<QString, QString>> facts{
        {QString(QStringLiteral("下载次数: ") + QString::number(m_entry.useNum)), QStringLiteral("marketCardUses")},
        {QString(QStringLiteral("作者: ") + m_entry.userName), QStringLiteral("marketCardAuthor")},
        {QString(QStringLiteral("更新时间: ") + m_entry.updateTime), QStringLiteral("marketCardUpdated")}};
    for (const auto &[text, name] : facts) {
        auto *label = plainLabel(text, name);
        label->setStyleSheet(dimStyle);
        third->addWidget(label);
        // A stretch follows each fact, so the facts spread over the row and the last stretch
        // pushes the download button to the right edge.
        third->addStretch(1);
    }
    m_download->setObjectName(QStringLiteral("marketDownloadButton"));
    m_download->setText(m_entry.use ? QStringLiteral("已下载") : QStringLiteral("下载"));
    m_download->setCursor(m_entry.use ? Qt::ArrowCursor : Qt::PointingHandCursor);
    m_download->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                             " border-radius: 6px; padding: 4px 14px; }")
                                  .arg(m_entry.use ? QStringLiteral("#8E8E93") : QStringLiteral("#2E9E57")));
    third->addWidget(m_download);
    connect(m_download, &QPushButton::clicked, this, [this] {
        // Already downloaded: the grey button is only a label.
        if (!m_entry.use)
            Q_EMIT downloadRequested(m_entry);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    column->addLayout(first);
    column->addWidget(remark);
    column->addLayout(third);
    // The first styling has to be done here, since setHighlighted() returns early while the state
    // is unchanged.
    applyStyle();
}

void CommandMarketCard::setHighlighted(bool highlighted)
{
    // Hover reports may repeat a state; returning here spares setting the style sheet again.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    applyStyle();
}

void CommandMarketCard::applyStyle()
{
    const AppTheme &theme = AppContext::theme();
    // Cards stand out from the page by getting lighter in the dark theme and darker in the light
    // one, and the highlighted shade goes further the same way: 2.4 against 1.6, and 0.9 against
    // 0.96.
    const QColor base = theme.dark ? adjustColorBrightness(theme.background, 1.6)
                                   : adjustColorBrightness(theme.background, 0.96);
    const QColor hover = theme.dark ? adjustColorBrightness(theme.background, 2.4)
                                    : adjustColorBrightness(theme.background, 0.9);
    // The object name in the selector matters: QLabel is a QFrame too, and without it every label
    // would get its own border and background. A card that isn't highlighted still has a border,
    // in its background colour, so highlighting doesn't shift the contents by a pixel.
    setStyleSheet(QStringLiteral("QFrame#commandMarketCard { background: %1; border-radius: 10px; border: 1px solid %2; }")
                      .arg((m_highlighted ? hover : base).name(),
                           m_highlighted ? theme.primary.name() : base.name()));
}

void CommandMarketCard::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    Q_EMIT hoverChanged(m_entry, true);
}

void CommandMarketCard::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    Q_EMIT hoverChanged(m_entry, false);
}

void CommandMarketCard::mousePressEvent(QMouseEvent *event)
{
    // Buttons keep their own presses while the plain labels let theirs through, so a press on the
    // text arms a click here and one on a button doesn't.
    m_pressed = event->button() == Qt::LeftButton;
    QFrame::mousePressEvent(event);
}

void CommandMarketCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press on the card and a left release still inside it; dragging out
    // before letting go cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared on every release, so an old press can't complete a later click. The signal comes
    // last, and no member is touched after it.
    m_pressed = false;
    QFrame::mouseReleaseEvent(event);
    if (click)
        Q_EMIT previewRequested(m_entry);
}

} // namespace tavrix
