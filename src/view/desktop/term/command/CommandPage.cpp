/*
 * Builds the side panel that lists snippet folders and snippets, and turns clicks on its rows into
 * actions. Data flows one way: a click writes the shared view state or starts a fetch, the
 * observed group and lists then change, and rebuild draws the rows anew from them. Rows carry
 * their kind and list index as dynamic properties, which eventFilter reads to find the model
 * again. The dialogs take their snippet from that view state, so it has to be set before they
 * open. Deletion runs as a coroutine that holds its own references and does not need the panel to
 * stay alive.
 */
#include "CommandPage.h"

#include "AddCommand.h"
#include "CommandEmptyView.h"
#include "UseCommand.h"
#include "core/common/util/Toast.h"
#include "core/http/CommandMarketApi.h"
#include "core/logic/command/CommandLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/command_market/CommandMarketLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/desktop/hosts/ElidedLabel.h"
#include "view/desktop/term/term_tab/TermIcons.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrix {

namespace command_page {

constexpr int RowHeight = 56;
constexpr int IconSize = 22;
// These property names tie the code that builds rows and menu entries to the code that handles
// them: folderRow and snippetRow write the first two for eventFilter, and the menu entries carry
// the third for the triggered handler.
const char *const RowKindProperty = "commandRowKind";
const char *const RowIndexProperty = "commandRowIndex";
const char *const MenuValueProperty = "commandMenuValue";

// Gives the subtitle of a snippet row. Code saved with Windows line ends leaves a carriage return
// after the cut: "ls -l\r\ncd /tmp" is cut to "ls -l\r" and then to "ls -l". Code without a line
// break comes back whole, and code that starts with a line break gives an empty text.
QString firstLine(const QString &code)
{
    QString line = code.section(u'\n', 0, 0);
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

// The label has no parent until a layout takes it. Its box is 8 pixels larger than the glyph, so
// the default 22 gives a 30 x 30 label with the picture centred.
QLabel *iconLabel(term_icons::Glyph glyph, const QColor &color, int size = IconSize)
{
    auto *label = new QLabel;
    label->setPixmap(term_icons::icon(glyph, color, size).pixmap(size, size));
    label->setFixedSize(size + 8, size + 8);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// One list row: an icon, a title and, when given, a subtitle, each one line.
QWidget *listRow(const char *objectName, QLabel *icon, const QString &title, const QString &subtitle)
{
    auto *row = new QWidget;
    row->setObjectName(QLatin1String(objectName));
    row->setAttribute(Qt::WA_Hover);
    // Lets the row paint the background and the rounded corners that its style sheet sets, the
    // hover tint included.
    row->setAttribute(Qt::WA_StyledBackground);
    row->setCursor(Qt::PointingHandCursor);
    row->setFixedHeight(RowHeight);
    // The lambda keeps the objectName pointer itself, not a copy of the text, so callers have to
    // pass a string that outlives the row, as the literals used here do. The selector names the
    // row's object, which keeps the hover tint off the labels inside it.
    AppContext::followTheme(row, [row, objectName] {
        QColor hover = AppContext::theme().onBackground;
        hover.setAlphaF(0.06f);
        row->setStyleSheet(QStringLiteral("QWidget#%1 { border-radius: 8px; } QWidget#%1:hover { background: %2; }")
                               .arg(QLatin1String(objectName), hover.name(QColor::HexArgb)));
    });
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(10);
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new ElidedLabel(title, true);
    titleLabel->setObjectName(QStringLiteral("commandRowTitle"));
    // Names come from the user: as plain text, a name such as "<b>x</b>" shows its characters
    // instead of being read as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    // Presses on the text fall through to the row, where the event filter waits for them.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleLabel);
    // Null, not empty, means one line: folderRow passes QString() and gets no second label, while
    // an empty but non-null subtitle still gets one.
    if (!subtitle.isNull()) {
        auto *sub = new ElidedLabel(subtitle, false);
        sub->setObjectName(QStringLiteral("commandRowSubtitle"));
        sub->setTextFormat(Qt::PlainText);
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        AppContext::followTheme(sub, [sub] {
            QColor dim = AppContext::theme().onBackground;
            dim.setAlphaF(0.6f);
            sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(dim.name(QColor::HexArgb)));
        });
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    return row;
}

} // namespace command_page

using namespace command_page;

CommandPage::CommandPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("commandPanel"));
    auto &container = ServiceContainer::instance();
    // In this order, so that the market's first registration (its first page and its
    // categories) comes last, as the other three are found already made.
    m_commandServiceLogic = container.ensure<CommandServiceLogic>();
    m_viewState = container.ensure<CommandLogic>()->state;
    m_userServiceLogic = container.ensure<UserServiceLogic>();
    m_commandMarketLogic = registerCommandMarketLogic();
    // The registration may hand back nothing. The state then stays null too, and the share flow
    // tests both pointers before it uses them.
    m_commandMarketState = m_commandMarketLogic ? m_commandMarketLogic->state : nullptr;

    const AppTheme &theme = AppContext::theme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("快捷命令"));
    title->setObjectName(QStringLiteral("commandPanelTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    header->addWidget(title);
    header->addStretch(1);
    auto *add = new QToolButton;
    add->setObjectName(QStringLiteral("createCommandButton"));
    add->setToolTip(QStringLiteral("创建命令"));
    add->setAutoRaise(true);
    add->setIcon(term_icons::icon(term_icons::Glyph::Add, theme.primary, 22));
    add->setIconSize(QSize(22, 22));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QToolButton::clicked, this, [this] { openCreate(); });
    header->addWidget(add);
    layout->addLayout(header);

    QLabel *back = iconLabel(term_icons::Glyph::ChevronLeft, theme.onBackground);
    // The panel stays open while the user switches the theme: the arrow is tinted again.
    AppContext::followTheme(back, [back] {
        back->setPixmap(term_icons::icon(term_icons::Glyph::ChevronLeft, AppContext::theme().onBackground, IconSize)
                            .pixmap(IconSize, IconSize));
    });
    // The title starts empty because rebuild fills in the folder's name. The row gets no kind
    // property either: eventFilter knows it by its pointer.
    m_backRow = listRow("commandBackRow", back, QString(), QStringLiteral("返回上一级"));
    m_backTitle = m_backRow->findChild<QLabel *>(QStringLiteral("commandRowTitle"));
    m_backRow->installEventFilter(this);
    layout->addWidget(m_backRow);

    m_content = new QStackedWidget;
    auto *lists = new QWidget;
    auto *listsLayout = new QVBoxLayout(lists);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    listsLayout->setSpacing(0);
    // The folder rows sit above the scroll area, not in it, so they keep their place while the
    // snippets scroll.
    auto *folders = new QWidget;
    folders->setObjectName(QStringLiteral("commandFolderRows"));
    m_folderRows = new QVBoxLayout(folders);
    m_folderRows->setContentsMargins(0, 0, 0, 0);
    m_folderRows->setSpacing(0);
    listsLayout->addWidget(folders);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("commandSnippetScroll"));
    // The row container follows the viewport's width. With the horizontal bar off, long names and
    // commands are elided instead of scrolled sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *snippets = new QWidget;
    snippets->setObjectName(QStringLiteral("commandSnippetRows"));
    m_snippetRows = new QVBoxLayout(snippets);
    m_snippetRows->setContentsMargins(0, 0, 0, 0);
    m_snippetRows->setSpacing(0);
    // This stretch stays the last item of the layout and holds the rows at the top. rebuild relies
    // on it when it inserts at count() - 1.
    m_snippetRows->addStretch(1);
    scroll->setWidget(snippets);
    listsLayout->addWidget(scroll, 1);
    m_content->addWidget(lists);
    auto *empty = new CommandEmptyView(QStringLiteral("你还没有添加快捷命令"));
    empty->setObjectName(QStringLiteral("commandEmptyView"));
    m_content->addWidget(empty);
    layout->addWidget(m_content, 1);

    // One slot serves the group shown, its name and both lists, so no caller has to refresh the
    // panel by hand after changing one of them. The connections end with the panel, which is their
    // receiver.
    const auto state = m_commandServiceLogic->state;
    for (ObservableBase *source : std::initializer_list<ObservableBase *>{
             &m_viewState->currentGroupId, &m_viewState->currentGroupName, &state->commands, &state->commandGroups})
        connect(source, &ObservableBase::changed, this, &CommandPage::rebuild);
    // Shows what the state already holds. Without this call nothing would be listed until one of
    // the four sources next changes.
    rebuild();
}

CommandPage::~CommandPage() = default;

// Throws the rows away and makes new ones from the current state instead of patching them. This
// keeps the index stored in a row in step with the lists, since a change of either list comes
// through here.
void CommandPage::rebuild()
{
    const auto state = m_commandServiceLogic->state;
    const bool atRoot = m_viewState->currentGroupId.value() == QLatin1String(CommandModel::RootGroupId);
    m_backRow->setVisible(!atRoot);
    if (auto *elided = qobject_cast<ElidedLabel *>(m_backTitle))
        elided->setFullText(m_viewState->currentGroupName.value());

    // Rows go later: a row's own click may be what changed the list.
    for (QVBoxLayout *rows : {m_folderRows, m_snippetRows}) {
        // Counts down because removing an item shifts the ones after it. With three snippet rows
        // and the stretch, index 3 is the stretch, which has no widget and is skipped, and then
        // rows 2, 1 and 0 go.
        for (int i = rows->count() - 1; i >= 0; --i) {
            if (QWidget *w = rows->itemAt(i)->widget()) {
                rows->removeWidget(w);
                // Until the event loop deletes it, the old row is still a child of the container.
                // Hidden, it cannot show through beneath the new rows.
                w->hide();
                w->deleteLater();
            }
        }
    }
    const bool anything = !state->commandGroups.isEmpty() || !state->commands.isEmpty();
    // The indexes follow the order of the addWidget calls in the constructor: 0 is the page with
    // the lists, 1 the empty picture.
    m_content->setCurrentIndex(anything ? 0 : 1);
    if (!anything)
        return;
    // Folders are drawn at the root only; inside a folder the back row takes their place.
    if (atRoot) {
        for (int i = 0; i < state->commandGroups.size(); ++i)
            m_folderRows->addWidget(folderRow(i));
    }
    for (int i = 0; i < state->commands.size(); ++i)
        m_snippetRows->insertWidget(m_snippetRows->count() - 1, snippetRow(i));
}

// The index must be valid for the current list, as at() does not accept one out of range; rebuild
// calls this within its loop over that list. snippetRow has the same condition.
QWidget *CommandPage::folderRow(int index)
{
    const auto &folder = m_commandServiceLogic->state->commandGroups.at(index);
    QWidget *row = listRow("commandFolderRow", iconLabel(term_icons::Glyph::FolderOpen, QColor(0x21, 0x96, 0xF3)),
                           folder->name, QString());
    row->setProperty(RowKindProperty, QStringLiteral("folder"));
    row->setProperty(RowIndexProperty, index);
    row->installEventFilter(this);
    return row;
}

QWidget *CommandPage::snippetRow(int index)
{
    const auto &command = m_commandServiceLogic->state->commands.at(index);
    QWidget *row = listRow("commandSnippetRow", iconLabel(term_icons::Glyph::Code, AppContext::theme().primary),
                           command->name, firstLine(command->code));
    row->setProperty(RowKindProperty, QStringLiteral("snippet"));
    row->setProperty(RowIndexProperty, index);
    row->installEventFilter(this);
    return row;
}

// Sees the presses and releases of the back row, the folder rows and the snippet rows. Handled
// events return true and go no further; other event types take the default path, so painting and
// hovering work as usual. Actions run on release, while the press only decides whether it was a
// right click.
bool CommandPage::eventFilter(QObject *watched, QEvent *event)
{
    auto *row = qobject_cast<QWidget *>(watched);
    if (!row || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease))
        return QWidget::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (row == m_backRow) {
        // Qt sends the release to the widget that took the press, even when the pointer has left
        // it. The rectangle test lets the user cancel by dragging away: in a row 56 high, a
        // release at y = 70 does nothing.
        if (!press && mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint()))
            backToRoot();
        return true;
    }
    const QString kind = row->property(RowKindProperty).toString();
    const int index = row->property(RowIndexProperty).toInt();
    const auto state = m_commandServiceLogic->state;
    if (kind == QLatin1String("folder")) {
        // The stored index is checked again, since the list may have become shorter after the row
        // was made.
        if (!press && mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint())
            && index < state->commandGroups.size()) {
            // A copy of the shared pointer, not a reference into the list: openFolder receives
            // references to this model's strings, and the changes it sets off may replace the list
            // while they are in use.
            const auto folder = state->commandGroups.at(index);
            openFolder(folder->id, folder->name);
        }
        return true;
    }
    if (kind != QLatin1String("snippet") || index >= state->commands.size())
        return QWidget::eventFilter(watched, event);
    const auto command = state->commands.at(index);
    if (press) {
        // Only a real mouse with the secondary button alone; touch and pen never open the menu.
        m_isRightClick = mouse->source() == Qt::MouseEventNotSynthesized && mouse->buttons() == Qt::RightButton;
        return true;
    }
    // The choice was made at the press, because on release buttons() no longer contains the button
    // just let go. A left click has reset the flag at its own press.
    if (m_isRightClick) {
        // Window coordinates, as _commandClickPopUp expects; it maps them back to the screen when
        // it opens the menu.
        const QPoint at = row->window()->mapFromGlobal(mouse->globalPosition().toPoint());
        m_tapPosition = at;
        _commandClickPopUp(command, at);
    } else if (mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint())) {
        openSend(command);
    }
    return true;
}

// The group is set before the fetch starts, so the back row can already name the folder while its
// snippets are on their way. They arrive through the observed list, not through a result used
// here.
void CommandPage::openFolder(const QString &id, const QString &name)
{
    m_viewState->currentGroupId.set(id);
    m_viewState->currentGroupName.set(name);
    finishInBackground("Listing a snippet folder", m_commandServiceLogic->fetchCommandByGroupId(id));
}

void CommandPage::backToRoot()
{
    m_viewState->currentGroupId.set(QString::fromLatin1(CommandModel::RootGroupId));
    m_viewState->currentGroupName.set(QString());
    finishInBackground("Listing the root snippets",
                       m_commandServiceLogic->fetchCommandByGroupId(QString::fromLatin1(CommandModel::RootGroupId)));
}

void CommandPage::openSend(const std::shared_ptr<CommandModel> &command)
{
    // Has to come before open(): the dialog's constructor reads usingCommand once and builds its
    // fields from it.
    m_viewState->usingCommand.set(command);
    UseCommand::open();
}

BlurredDialog *CommandPage::openCreate()
{
    // Null stands for a new snippet, where openEdit stores the one to change. Without this reset,
    // a snippet edited earlier would still be in the shared state.
    m_viewState->editingCommand.set(nullptr);
    m_viewState->addSelectedTab.set(0);
    return AddCommand::open();
}

void CommandPage::openEdit(const std::shared_ptr<CommandModel> &command)
{
    m_viewState->editingCommand.set(command);
    m_viewState->addSelectedTab.set(0);
    AddCommand::open();
}

// Returns at once, as popup() does not wait for a choice. The menu deletes itself when it closes,
// so the returned pointer is good only while the menu is open.
QMenu *CommandPage::_commandClickPopUp(const std::shared_ptr<CommandModel> &command, QPoint windowPosition)
{
    QWidget *window = this->window();
    auto *menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("commandItemMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Pads the text to come near the wanted entry height: with a font 16 high, (48 - 16) / 2 - 2
    // gives 14 pixels above and below. A font higher than the entry would make this negative,
    // hence the lower bound of 0.
    const int vertical = std::max(0, (MenuItemHeight - menu->fontMetrics().height()) / 2 - 2);
    const AppTheme &theme = AppContext::theme();
    QColor border = theme.onSurface;
    border.setAlphaF(0.15f);
    menu->setStyleSheet(QStringLiteral("QMenu#commandItemMenu { background: %2; border: 1px solid %3; padding: 4px 0; }"
                                       "QMenu#commandItemMenu::item { padding: %1px 28px %1px 12px; }")
                            .arg(vertical)
                            .arg(theme.surface.name(), border.name(QColor::HexArgb)));
    // The value, not the shown text, selects the action. It has to equal one of the strings
    // compared in the triggered handler, or choosing the entry does nothing.
    const struct {
        const char *text;
        const char *value;
        term_icons::Glyph glyph;
        QColor color;
    } entries[] = {
        {"编辑", "edit", term_icons::Glyph::EditFile, QColor(0x21, 0x96, 0xF3)},
        {"删除", "delete", term_icons::Glyph::Delete, QColor(0xE5, 0x39, 0x35)},
        {"分享命令市场", "share", term_icons::Glyph::ArrowForward, QColor(0x43, 0xA0, 0x47)},
    };
    for (const auto &entry : entries) {
        QAction *action = menu->addAction(term_icons::icon(entry.glyph, entry.color, 18), QString::fromUtf8(entry.text));
        action->setProperty(MenuValueProperty, QString::fromLatin1(entry.value));
    }
    QPointer<CommandPage> self(this);
    // The lambda holds the snippet by shared pointer, so the entry still has its model when the
    // list is replaced while the menu is open.
    connect(menu, &QMenu::triggered, this, [self, command](QAction *action) {
        // The menu closes before the entry runs.
        const QString value = action->property(MenuValueProperty).toString();
        if (!self)
            return;
        if (value == QLatin1String("edit"))
            self->openEdit(command);
        else if (value == QLatin1String("delete"))
            self->deleteCommand(command);
        else if (value == QLatin1String("share"))
            self->_shareConfirmDialog(command);
    });
    menu->popup(window->mapToGlobal(windowPosition));
    Q_EMIT menuOpened(menu);
    return menu;
}

namespace command_page {

// The arguments are taken by value because the coroutine goes on after deleteCommand has returned:
// references to the caller's variables would dangle after the first co_await.
QCoro::Task<void> deleteSteps(QString id, std::shared_ptr<CommandServiceLogic> service,
                              std::shared_ptr<CommandViewState> viewState)
{
    auto deleting = service->deleteCommand(id);
    const Result<void> deleted = co_await std::move(deleting);
    logFailure("Deleting a snippet", deleted);
    // The group is read after the deletion was awaited, so a user who has moved to another folder
    // meanwhile gets that folder's list and not the old one.
    auto fetching = service->fetchCommandByGroupId(viewState->currentGroupId.value());
    const Result<void> fetched = co_await std::move(fetching);
    logFailure("Listing the snippet folder", fetched);
    // The market only learns that the local copy is gone; what it answers changes nothing.
    auto telling = CommandMarketApi::unUseCommandMarket(id);
    const std::optional<QJsonValue> told = co_await std::move(telling);
    if (!told)
        qDebug() << "The market did not answer the removal of a local snippet.";
}

} // namespace command_page

void CommandPage::deleteCommand(const std::shared_ptr<CommandModel> &command)
{
    if (!command)
        return;
    if (!m_userServiceLogic->isLogin()) {
        showToastFlat(QStringLiteral("删除失败"), QStringLiteral("请先登录，再进行删除命令操作"), ToastKind::Warning);
        return;
    }
    // Bound to the application instead of the panel: closing the panel midway does not stop the
    // remaining steps, which use only what was passed to them.
    QCoro::connect(deleteSteps(command->id, m_commandServiceLogic, m_viewState), qApp, [] {});
}

} // namespace tavrix
