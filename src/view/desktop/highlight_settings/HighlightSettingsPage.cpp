/*
 * Shows the highlight rules as cards and passes adding, editing and deleting on to the service.
 * The constructor builds the fixed frame, fills the list once and then has rebuildList run on each
 * change the service's list reports. No action touches the cards itself: a dialog or a delete
 * changes the service's list, and the rebuild makes the change visible. The add button floats
 * above the scroll area outside any layout, so resizeEvent has to place it.
 */
#include "HighlightSettingsPage.h"

#include "HighlightColorCircle.h"
#include "HighlightRuleDialog.h"
#include "core/logic/highlight/HighlightServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/common/PaintedIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

constexpr int AddButtonSize = 48;
constexpr int AddButtonMargin = 12;
// The menu's actions carry these two values as data and the handler compares them, so the visible
// texts can change without touching the logic.
const QString EditValue = QStringLiteral("edit");
const QString DeleteValue = QStringLiteral("delete");

// Writes a colour for a style sheet with its alpha as a fraction: an alpha of 170 out of 255 comes
// out as about 0.667.
QString cssColor(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// The two line icons of the page, drawn in one colour so they follow the theme.
QIcon plusIcon(const QColor &color, int size)
{
    return paintedIcon(
        size,
        [&color, size](QPainter &p) {
            p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
            // The margin scales with the icon: at size 24 it is 4.8, so both strokes run from 4.8
            // to 19.2 and cross at 12.
            const qreal m = size * 0.2;
            p.drawLine(QPointF(size / 2.0, m), QPointF(size / 2.0, size - m));
            p.drawLine(QPointF(m, size / 2.0), QPointF(size - m, size / 2.0));
        },
        {2.0});
}

QIcon moreIcon(const QColor &color, int size)
{
    return paintedIcon(
        size,
        [&color, size](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            // At size 20 the dots have radius 2 and are centred at heights 5, 10 and 15.
            const qreal r = size / 10.0;
            for (int i = 0; i < 3; ++i)
                p.drawEllipse(QPointF(size / 2.0, size * (0.25 + 0.25 * i)), r, r);
        },
        {2.0});
}

} // namespace

HighlightSettingsPage::HighlightSettingsPage(QWidget *parent)
    : QWidget(parent)
    , highlightServiceLogic(ServiceContainer::instance().ensure<HighlightServiceLogic>())
    , m_scroll(new QScrollArea(this))
    , m_list(new QVBoxLayout)
    , m_add(new QToolButton(this))
{
    setObjectName(QStringLiteral("highlightSettingsPage"));
    setFixedHeight(Height);
    const AppTheme &theme = AppContext::theme();

    auto *title = new QLabel(QStringLiteral("自定义高亮设置"));
    title->setObjectName(QStringLiteral("highlightPageTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    title->setContentsMargins(4, 4, 4, 8);

    auto *listBox = new QWidget;
    listBox->setObjectName(QStringLiteral("highlightList"));
    auto *listOuter = new QVBoxLayout(listBox);
    // Room below the last card, so the floating button never hides its menu button.
    listOuter->setContentsMargins(0, 0, 8, AddButtonSize + AddButtonMargin);
    m_list->setSpacing(8);
    // The cards have a layout of their own and the stretch stays in the outer one. rebuildList can
    // therefore empty m_list completely, and the cards still stay packed at the top.
    listOuter->addLayout(m_list);
    listOuter->addStretch();
    m_scroll->setWidget(listBox);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The dialog's blurred backdrop shows through the list.
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which switches this property on for the widget it is given.
    listBox->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(title);
    layout->addWidget(m_scroll, 1);

    m_add->setObjectName(QStringLiteral("addHighlightButton"));
    m_add->setToolTip(QStringLiteral("添加高亮"));
    // White on the primary colour, as the raised buttons are.
    m_add->setIcon(plusIcon(Qt::white, 24));
    m_add->setIconSize(QSize(24, 24));
    m_add->setFixedSize(AddButtonSize, AddButtonSize);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }"
                                        "QToolButton:hover { background: %3; }")
                             .arg(cssColor(theme.primary))
                             .arg(AddButtonSize / 2)
                             .arg(cssColor(theme.primary.lighter(115))));
    connect(m_add, &QToolButton::clicked, this, [this] { showAddDialog(); });
    m_add->raise();

    // Filled by hand first, because connecting alone brings no call for rules that are already in
    // the list.
    rebuildList();
    connect(&highlightServiceLogic->state->highlights, &ObservableBase::changed, this,
            &HighlightSettingsPage::rebuildList);
}

HighlightSettingsPage::~HighlightSettingsPage() = default;

void HighlightSettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void HighlightSettingsPage::placeAddButton()
{
    // For a page of 500 × 460 the button's corner lands at (440, 400), which leaves 12 free to the
    // right and below.
    m_add->move(width() - AddButtonSize - AddButtonMargin, height() - AddButtonSize - AddButtonMargin);
    m_add->raise();
}

void HighlightSettingsPage::rebuildList()
{
    // Empties the list until takeAt returns null. Old cards are hidden at once so they are not
    // seen beside the new ones, but deleted only from the event loop, since one of them may still
    // be handling an event.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // Frees only the layout's entry; a layout item does not own its widget, hence the separate
        // deletion above.
        delete item;
    }
    for (const std::shared_ptr<HighlightModel> &rule : highlightServiceLogic->state->highlights) {
        if (rule)
            m_list->addWidget(makeCard(rule));
    }
}

// Builds one card from the rule as it is now. The card has no parent until rebuildList adds it to
// the list, and it is not updated later: a changed rule gets a new card.
QWidget *HighlightSettingsPage::makeCard(const std::shared_ptr<HighlightModel> &rule)
{
    const AppTheme &theme = AppContext::theme();
    auto *card = new QFrame;
    // The style sheet below selects by this name. QLabel is a QFrame too, so a selector on the
    // type alone would tint the labels inside the card as well.
    card->setObjectName(QStringLiteral("highlightCard"));
    card->setProperty("highlightId", rule->id);
    // A light tint over the dialog's box, so the cards stand out in either theme.
    card->setStyleSheet(QStringLiteral("QFrame#highlightCard { background: %1; border-radius: 10px; }")
                            .arg(cssColor(theme.dark ? QColor(255, 255, 255, 14) : QColor(255, 255, 255, 170))));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->setSpacing(16);

    auto *circle = new HighlightColorCircle(rule->color);
    circle->setObjectName(QStringLiteral("highlightColorCircle"));
    layout->addWidget(circle);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(rule->name);
    name->setObjectName(QStringLiteral("highlightName"));
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.1);
    name->setFont(nameFont);
    auto *regex = new QLabel(rule->regex);
    regex->setObjectName(QStringLiteral("highlightRegex"));
    // The pattern and the name are typed by the user; without plain text, one that contains HTML
    // tags could be rendered as rich text instead of shown as written.
    regex->setTextFormat(Qt::PlainText);
    name->setTextFormat(Qt::PlainText);
    regex->setStyleSheet(QStringLiteral("color: %1;")
                             .arg(cssColor(withAlpha(theme.onBackground, theme.dark ? 0.6 : 1.0))));
    texts->addWidget(name);
    texts->addWidget(regex);
    layout->addLayout(texts, 1);

    auto *more = new QToolButton;
    more->setObjectName(QStringLiteral("highlightMenuButton"));
    more->setIcon(moreIcon(theme.onBackground, 20));
    more->setIconSize(QSize(20, 20));
    more->setAutoRaise(true);
    more->setCursor(Qt::PointingHandCursor);
    // Holds the rule by shared pointer, so the button opens the menu for the very object its card
    // was made from.
    connect(more, &QToolButton::clicked, this, [this, rule, more] { openRuleMenu(rule, more); });
    layout->addWidget(more);
    return card;
}

QMenu *HighlightSettingsPage::openRuleMenu(const std::shared_ptr<HighlightModel> &rule, QWidget *anchor)
{
    // Keeps one rule menu open at a time. A menu deletes itself on closing, and the QPointer then
    // turns null, so this never reaches a dead one.
    if (m_menu)
        m_menu->close();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("highlightRuleMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px; }"));
    menu->addAction(QStringLiteral("编辑"))->setData(EditValue);
    menu->addAction(QStringLiteral("删除"))->setData(DeleteValue);
    // The rule is captured by value, so the choice still has its rule if the list is rebuilt while
    // the menu is open.
    connect(menu, &QMenu::triggered, this, [this, rule](QAction *action) {
        const QString value = action->data().toString();
        if (value == EditValue)
            showEditDialog(rule);
        else if (value == DeleteValue)
            finishInBackground("Deleting a highlight rule", deleteHighlight(rule->id));
    });
    m_menu = menu;
    // Opens at the lower left corner of the anchor, or at the mouse pointer when there is none.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    // popup returns at once, unlike exec, so the caller gets the open menu and the choice arrives
    // through the handler above.
    menu->popup(at);
    return menu;
}

BlurredDialog *HighlightSettingsPage::showAddDialog()
{
    return showHighlightRuleDialog(highlightServiceLogic);
}

BlurredDialog *HighlightSettingsPage::showEditDialog(const std::shared_ptr<HighlightModel> &rule)
{
    return showHighlightRuleDialog(highlightServiceLogic, rule);
}

// The id is taken by value because a coroutine keeps such a parameter in its own frame, where it
// outlasts the caller's string. No member of the page is used after the wait.
QCoro::Task<Result<void>> HighlightSettingsPage::deleteHighlight(QString id)
{
    // The service outlives the page; holding it keeps the delete safe if the page closes.
    const std::shared_ptr<HighlightServiceLogic> service = highlightServiceLogic;
    const Result<void> removed = co_await service->deleteHighlight(std::move(id));
    co_return Result<void>(removed);
}

BlurredDialog *showHighlightSettingsPage()
{
    return showNewDialog(new HighlightSettingsPage, HighlightSettingsPage::Width);
}

} // namespace tavrix
