/*
 * Builds the terminal page and keeps its widgets in step with the state held by TermLogic. A
 * change to one of six observed values (the two rows, their current keys, the right panel's width
 * and index) runs the whole of TermPage::sync(), which drops the views of tabs that left their
 * row, has syncRow() make and select views, and then updates the divider, the right panel and the
 * status bar. Since sync() reads the state afresh, it does not matter which value changed.
 * TermPage::m_views, keyed by tab, records which row's stack holds a view. Only the split ratio
 * and its dragging are kept by the page itself.
 */
#include "TermPage.h"

#include "view/desktop/monitoring/CpuInfoWidget.h"
#include "SupervisoryControl.h"
#include "command/CommandPage.h"
#include "core/common/theme/ColorUtil.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/model/HostModel.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/desktop/highlight_settings/HighlightSettingsPage.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/term/TermWidget.h"
#include "view/desktop/term/input_box/ExpandableInputBox.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"
#include "view/desktop/term/term_tab/BlurredPanel.h"
#include "view/desktop/term/term_tab/FastConnection.h"
#include "view/desktop/term/term_tab/TermTab.h"
#include "view/desktop/term/widgets/TerminalTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace tavrix {

namespace {

constexpr int CardWidth = 380;
constexpr double CardHeightShare = 0.7;

// The bar between the two columns; dragging it moves the split.
class DividerBar : public QWidget {
public:
    DividerBar(std::function<void(double)> onDrag, QWidget *parent)
        : QWidget(parent)
        , m_onDrag(std::move(onDrag))
    {
        setObjectName(QStringLiteral("splitDivider"));
        setFixedWidth(TermPage::DividerWidth);
        setCursor(Qt::SizeHorCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), adjustColorBrightness(AppContext::theme().background, 0.9));
    }
    // Positions are global because the bar moves with the split while it is dragged: a position
    // relative to the bar would shift with it and distort the next step.
    void mousePressEvent(QMouseEvent *event) override { m_lastX = event->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        const double x = event->globalPosition().x();
        m_onDrag(x - m_lastX);
        // Moving the reference point on makes each call report only the step since the previous
        // move, which dragDivider() adds to the ratio it already has.
        m_lastX = x;
    }

private:
    std::function<void(double)> m_onDrag;
    double m_lastX = 0;
};

// The quick-connect card of an empty row: a tinted panel 380 wide and 0.7 × the window
// height, centred in the row's content area.
class QuickConnectCard : public QWidget {
public:
    explicit QuickConnectCard(QWidget *parent)
        : QWidget(parent)
        , m_panel(new BlurredPanel(new FastConnection, this))
    {
        setObjectName(QStringLiteral("quickConnectCard"));
    }

    BlurredPanel *panel() const { return m_panel; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    // The panel's height depends on the window's height as well as the card's own size, so it is
    // worked out again on show, even when no resize of the card came before.
    void showEvent(QShowEvent *) override { place(); }

private:
    // Centres the panel, capping its size at the card's. In a window 1000 high the panel asks for
    // 700; on a card 900 wide and 600 high it gets 380 by 600, placed at x 260 and y 0.
    void place()
    {
        const int windowHeight = window() ? window()->height() : height();
        const QSize size(std::min(CardWidth, width()), std::min(int(windowHeight * CardHeightShare), height()));
        m_panel->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }

    BlurredPanel *m_panel;
};

} // namespace

// The right panel: its width slides over 300 ms to the open width while the main row has
// a current tab and to 0 otherwise, while its view keeps the width it has when open, so
// that it slides in and out instead of being squeezed.
class TermRightPanel : public QWidget {
public:
    static constexpr int Top = 30;
    static constexpr int Bottom = 20;
    static constexpr int ClosedContentWidth = 350;

    explicit TermRightPanel(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("rightPanel"));
        setFixedWidth(0);
        m_animation.setDuration(TermPage::PanelAnimationMs);
        m_animation.setEasingCurve(QEasingCurve::InOutCubic);
        connect(&m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { setFixedWidth(value.toInt()); });
    }

    int target() const { return m_target; }
    QWidget *content() const { return m_content; }
    int contentKind() const { return m_kind; }

    // Takes the width to slide to and, apart from it, the width the panel has when open, which
    // sizes the view. With an open width of 400 and a target of 0 the panel shrinks to nothing
    // while its view stays 400 wide and is cut off at the right.
    void setTarget(int target, double openWidth)
    {
        // The view is as wide as the open panel; the panel's right margin of 10 lies
        // under it rather than narrowing it.
        m_contentWidth = openWidth == 0 ? ClosedContentWidth : int(openWidth);
        // Done before the early return, so that a new open width reaches the view even while the
        // target stays the same, as it does at 0 when the panel is closed.
        placeContent();
        if (target == m_target)
            return;
        m_target = target;
        m_animation.stop();
        // Starting from the present width lets a slide that is reversed midway carry on without a
        // jump: closed again at 150 of 400, it runs from 150 to 0.
        m_animation.setStartValue(width());
        m_animation.setEndValue(target);
        m_animation.start();
    }

    // Takes ownership of the new view by making it a child. The old one is deleted later, from the
    // event loop, so a change set off by one of its own handlers can still return into it.
    void setContent(QWidget *content, int kind)
    {
        if (m_content)
            m_content->deleteLater();
        m_content = content;
        m_kind = kind;
        content->setParent(this);
        placeContent();
        // A widget given a new parent is hidden until it is shown explicitly, so without this call
        // the panel would stay blank.
        content->show();
    }

protected:
    void resizeEvent(QResizeEvent *) override { placeContent(); }

private:
    void placeContent()
    {
        if (m_content)
            m_content->setGeometry(0, Top, m_contentWidth, std::max(0, height() - Top - Bottom));
    }

    QVariantAnimation m_animation;
    QPointer<QWidget> m_content;
    // Differs from NoView and from the kinds with a view of their own, so the first sync() finds a
    // mismatch and fills the panel even when no tab is open.
    int m_kind = -2;
    int m_target = 0;
    int m_contentWidth = ClosedContentWidth;
};

namespace {

constexpr int NoView = -1;

// Makes a view without a parent; the caller must pass it on to setContent(), which becomes its
// owner. An index other than 0, 1, 2 or NoView gives the label that asks for a view type.
QWidget *makeRightView(const TermLogic &logic, int kind)
{
    switch (kind) {
    case 0:
        return new CpuInfoWidget;
    case 1:
        return logic.makeSftpPanel();
    case 2:
        return new CommandPage;
    case NoView: {
        auto *empty = new QLabel(QString());
        empty->setObjectName(QStringLiteral("noPanelView"));
        return empty;
    }
    default: {
        auto *label = new QLabel(QStringLiteral("请选择一个视图类型"));
        label->setObjectName(QStringLiteral("unknownPanelView"));
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    }
}

// Stacks the tab strip above the terminals and gives both to a new column widget. The stretch of 1
// leaves the strip at its own height and the rest to the stack.
QWidget *column(TermTab *tab, QStackedWidget *stack, QWidget *parent)
{
    auto *col = new QWidget(parent);
    auto *layout = new QVBoxLayout(col);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tab->setParent(col);
    stack->setParent(col);
    layout->addWidget(tab);
    layout->addWidget(stack, 1);
    // The columns share the row by their flex factors alone, whatever their content asks for.
    col->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    col->setMinimumWidth(0);
    return col;
}

} // namespace

TermPage::TermPage(QWidget *parent)
    : QWidget(parent)
    , m_logic(ServiceContainer::instance().ensure<TermLogic>())
    , m_row(new QHBoxLayout)
    , m_mainTab(new TermTab(TermLogic::MainRow))
    , m_mainStack(new QStackedWidget)
    , m_mainCard(new QuickConnectCard(nullptr))
    , m_splitTab(new TermTab(TermLogic::SplitRow))
    , m_splitStack(new QStackedWidget)
    , m_splitCard(new QuickConnectCard(nullptr))
    , m_rightPanel(new TermRightPanel(this))
    , m_status(new SupervisoryControl(nullptr, this))
{
    setObjectName(QStringLiteral("termPage"));
    ServiceContainer::instance().ensure<ConfigServiceLogic>();

    m_mainCard->setObjectName(QStringLiteral("mainQuickConnect"));
    m_splitCard->setObjectName(QStringLiteral("splitQuickConnect"));
    // The card goes in before any view, so it is the stack's current page until syncRow() picks a
    // terminal.
    m_mainStack->addWidget(m_mainCard);
    m_splitStack->addWidget(m_splitCard);
    m_mainColumn = column(m_mainTab, m_mainStack, this);
    m_mainColumn->setObjectName(QStringLiteral("mainColumn"));
    m_splitColumn = column(m_splitTab, m_splitStack, this);
    m_splitColumn->setObjectName(QStringLiteral("splitColumn"));
    m_divider = new DividerBar([this](double d) { dragDivider(d); }, this);

    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->addWidget(m_mainColumn);
    m_row->addWidget(m_divider);
    m_row->addWidget(m_splitColumn);
    // The panel has a fixed width at each moment of its slide, so the two columns divide only what
    // it leaves and are laid out again as it moves.
    m_row->addWidget(m_rightPanel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(m_row, 1);
    layout->addWidget(m_status);

    const auto state = m_logic->state;
    for (ObservableBase *value : std::initializer_list<ObservableBase *>{
             &state->terms, &state->splitTerms, &state->currentKey, &state->splitCurrentKey, &state->rightPanelWidth,
             &state->rightPanelIndex})
        connect(value, &ObservableBase::changed, this, &TermPage::sync);
    m_status->setLeadingWidget(new ExpandableInputBox);
    m_status->setOpenHighlightRules([] { showHighlightSettingsPage(); });
    // The lambda holds its own share of the logic rather than the page's pointer, so it does not
    // depend on the page being alive.
    m_status->setShowShortcutOverlay([logic = m_logic] { logic->showShortcutOverlayWidget(); });

    // Must follow the addWidget() calls above: a stretch factor can be set only on a widget that
    // is already in the layout.
    applyRatios();
    // Shows the tabs that are already open. A caller can connect to terminalViewCreated only once
    // the constructor has returned, so views made here are to be found through viewOf().
    sync();
}

TermPage::~TermPage()
{
    // The key-binding panel belongs to this page: it does not stay over the next one.
    m_logic->state->shortcutOverlayHeight.set(0);
}

void TermPage::registerRoute()
{
    IndexPage::registerRoute(QStringLiteral("/term"), [] { return new TermPage; });
}

void TermPage::dragDivider(double d)
{
    const double windowWidth = window() ? window()->width() : width();
    if (windowWidth <= 0)
        return;
    // Half the drag, as a share of the window's width, goes to the left column: 100 pixels in a
    // window 1000 wide move the ratio from 0.5 to 0.55. The clamp to 0.3 to 0.7 bounds the right
    // ratio too, as it is the remainder.
    m_leftRatio = std::clamp(m_leftRatio + (d / windowWidth) * 0.5, MinRatio, MaxRatio);
    m_rightRatio = 1 - m_leftRatio;
    applyRatios();
}

void TermPage::applyRatios()
{
    // Factors are cut to whole numbers and need not add up to 100; the layout only uses their
    // proportion.
    m_row->setStretchFactor(m_mainColumn, flexFactor(m_leftRatio));
    m_row->setStretchFactor(m_splitColumn, flexFactor(m_rightRatio));
}

QWidget *TermPage::rightPanel() const
{
    return m_rightPanel;
}

int TermPage::targetRightPanelWidth() const
{
    return m_rightPanel->target();
}

QWidget *TermPage::rightPanelContent() const
{
    return m_rightPanel->content();
}

// The cast gives null while the stack shows the quick-connect card, which is how callers learn
// that the row has no terminal on screen.
TerminalView *TermPage::currentView() const
{
    return qobject_cast<TerminalView *>(m_mainStack->currentWidget());
}

TerminalView *TermPage::splitCurrentView() const
{
    return qobject_cast<TerminalView *>(m_splitStack->currentWidget());
}

void TermPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppContext::theme().background);
}

// Makes the view of one tab, owned by the stack of its row. It does not become the current page
// here, since the stack already holds the card; syncRow() selects it afterwards.
TerminalView *TermPage::makeView(const std::shared_ptr<TermModel> &model, int group)
{
    QStackedWidget *stack = group == TermLogic::SplitRow ? m_splitStack : m_mainStack;
    auto *view = new TerminalView(stack);
    view->setObjectName(QStringLiteral("terminalView"));
    AppContext::followTheme(view, [view] { view->setTheme(TerminalTheme::standard(AppContext::theme().dark)); });
    view->setAutoResize(true);
    view->setAutofocus(true);
    view->setTerminal(model->terminal(), model->terminalController());
    TermWidget::attach(view, model);
    stack->addWidget(view);
    // Filed under the model's tabKey, while sync() and syncRow() look it up by the row's key. The
    // two must be equal, or the next sync() could discard the view and build another. An earlier
    // entry for the same key is replaced.
    m_views.insert(model->tabKey, {view, group});
    // Emitted after the view is filed and attached, so a slot can already get it from viewOf().
    Q_EMIT terminalViewCreated(view, model, group);
    return view;
}

// Brings one row's stack in line with its tabs: makes the views that are lacking, then shows the
// current tab's view or, failing that, the card.
void TermPage::syncRow(int group)
{
    const auto state = m_logic->state;
    const TermRow &row = state->row(group);
    const QString current = state->rowCurrentKey(group).value();
    QStackedWidget *stack = group == TermLogic::SplitRow ? m_splitStack : m_mainStack;
    QWidget *card = group == TermLogic::SplitRow ? m_splitCard : m_mainCard;

    for (const QString &key : row.keys()) {
        const ShownView shown = m_views.value(key);
        if (shown.view && shown.group == group)
            continue;
        // Reached when the view sits in the other row's stack. It is not moved across; a new one
        // is made here on the same model.
        if (shown.view)
            shown.view->deleteLater();
        if (const auto model = row.value(key))
            makeView(model, group);
    }

    // Null when the current key is empty, is not in the row, or has no view because its model was
    // null; the card is shown in these cases.
    TerminalView *view = row.contains(current) ? m_views.value(current).view.data() : nullptr;
    stack->setCurrentWidget(view ? static_cast<QWidget *>(view) : card);
    // Focus moves only when the shown tab has changed. Otherwise a sync() caused by, say, a new
    // panel width would take the focus from the input box while the user types.
    if (view && m_shownCurrent[group] != current)
        view->setFocus(Qt::OtherFocusReason);
    // Cleared while the card is shown, so that the same tab gets the focus again when it comes
    // back.
    m_shownCurrent[group] = view ? current : QString();
}

void TermPage::sync()
{
    const auto state = m_logic->state;
    // Runs before syncRow(), so a tab that went from one row to the other loses its old view here
    // and gets a new one in its new row. erase() returns the next entry, hence the step forward
    // only in the other branch.
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!state->row(it->group).contains(it.key())) {
            if (it->view)
                it->view->deleteLater();
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    // The main row last, so that its view has the focus when both change at once.
    syncRow(TermLogic::SplitRow);
    syncRow(TermLogic::MainRow);

    const bool split = !state->splitTerms.isEmpty();
    m_divider->setVisible(split);
    m_splitColumn->setVisible(split);

    const std::shared_ptr<TermModel> current = state->currentTerm();
    const double openWidth = state->rightPanelWidth.value();
    m_rightPanel->setTarget(current ? int(openWidth) : 0, openWidth);
    // Without a current tab the kind becomes NoView at once, so the panel slides shut holding the
    // empty label, and the former view is discarded.
    const int kind = current ? state->rightPanelIndex.value() : NoView;
    if (kind != m_rightPanel->contentKind())
        m_rightPanel->setContent(makeRightView(*m_logic, kind), kind);
    // A view keeps its state from tab to tab; only the tab it shows changes.
    if (auto *monitoring = qobject_cast<CpuInfoWidget *>(m_rightPanel->content()))
        monitoring->setTermModel(current);

    m_status->setVisible(bool(current));
    m_status->setTermModel(current);
}

} // namespace tavrix
