/*
 * Builds the snippet dialog: a menu on the left, and on the right either the form for one snippet
 * or the list of snippet folders. The chosen tab lives in shared view state; a menu click changes
 * it there, and the dialog answers by building a fresh tab widget. The form fills itself from the
 * snippet being edited, reads the parameters anew on each change of the code, and saves through a
 * free coroutine that can outlive it. The folder tab draws its rows from the service's folder list
 * and sends additions, renames and deletions back to that service.
 */
#include "AddCommand.h"

#include "CommandCodeField.h"
#include "CommandEmptyView.h"
#include "core/common/util/FormatUtil.h"
#include "core/logic/command/CommandLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/crypto/Random.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/term_tab/FlowLayout.h"
#include "view/desktop/term/term_tab/TermIcons.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrix {

namespace add_command {

constexpr int MenuWidth = 150;
constexpr int ChipBoxHeight = 200;
// What the code field holds for a new snippet. It contains one placeholder in the notation the
// form's hint explains, so it also serves as an example.
const QString DefaultCode = QStringLiteral("ps -rf | grep {[$进程名称]}");

QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    return label;
}

// An error line that stays hidden until a save finds the name empty. The callers hide it again as
// soon as the name is edited.
QLabel *fieldError(const char *objectName)
{
    auto *label = new QLabel;
    label->setObjectName(QLatin1String(objectName));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(AppContext::theme().error.name()));
    label->hide();
    return label;
}

QCoro::Task<void> saveSnippet(QPointer<CommandInfo> form, std::shared_ptr<CommandServiceLogic> service,
                              std::shared_ptr<CommandViewState> viewState, std::shared_ptr<CommandModel> editing,
                              QString name, QString code, QList<CommandParameter> params, QString groupId)
{
    // No snippet to edit means a new one with a fresh id and creation time. All arguments of this
    // coroutine are copies or shared pointers, so it goes on working when the form is destroyed
    // while a call is pending.
    if (!editing) {
        auto command = std::make_shared<CommandModel>();
        command->id = crypto::uuidV4();
        command->name = name;
        command->code = code;
        command->codeParams = params;
        command->groupId = groupId;
        command->createTime = getCurrentTimeStr();
        auto adding = service->addCommand(command);
        const Result<void> added = co_await std::move(adding);
        logFailure("Adding a snippet", added);
    } else {
        // The new values are written into the shared object before the service is called, so
        // everyone holding the same pointer sees them at once. Id and creation time stay as they
        // were.
        editing->name = name;
        editing->code = code;
        editing->codeParams = params;
        editing->groupId = groupId;
        auto updating = service->updateCommand(editing);
        const Result<void> updated = co_await std::move(updating);
        logFailure("Updating a snippet", updated);
    }
    // The service now lists every snippet; the panel shows its own folder again.
    auto fetching = service->fetchCommandByGroupId(viewState->currentGroupId.value());
    // The folder id was read after the save had finished, so if the user changed folders
    // meanwhile, the folder now shown is the one listed.
    const Result<void> fetched = co_await std::move(fetching);
    logFailure("Listing the snippet folder", fetched);
    // The form may have been destroyed during one of the waits, and the pointer is null then. The
    // signal goes out before the dialog is closed, while the form is still there to send it.
    if (form) {
        Q_EMIT form->saved();
        BlurredDialog::closeFor(form);
    }
}

QPushButton *textButton(const QString &text, const char *objectName, bool primary)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    const AppTheme &theme = AppContext::theme();
    if (primary)
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                                             " padding: 7px 22px; }")
                                  .arg(theme.onPrimary.name(), theme.primary.name()));
    return button;
}

QWidget *iconButton(term_icons::Glyph glyph, const QColor &color, const char *objectName, const QString &tip)
{
    // The result is handed out as a plain QWidget, and callers cast it back to QToolButton to
    // connect its click. That cast relies on this being the type created here.
    auto *button = new QToolButton;
    button->setObjectName(QLatin1String(objectName));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setIcon(term_icons::icon(glyph, color, 18));
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A small dialog with a title, the content and the given buttons on a row at the end.
BlurredDialog *smallDialog(const char *objectName, const QString &title, QWidget *body,
                           const QList<QPushButton *> &buttons, QColor box = QColor())
{
    auto *content = new QWidget;
    content->setObjectName(QLatin1String(objectName));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(14);
    layout->addWidget(heading(title));
    layout->addWidget(body);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The buttons are only placed here. Connecting them, and closing the dialog with them, is left
    // to the caller.
    for (QPushButton *b : buttons)
        row->addWidget(b);
    layout->addLayout(row);
    BlurredDialog *dialog = showNewDialog(content, 380, 12);
    // A default QColor is invalid, so a caller that names no colour keeps the dialog's own box
    // colour.
    if (box.isValid())
        dialog->setBoxColor(box);
    return dialog;
}

} // namespace add_command

using namespace add_command;

// --- the snippet form ---

CommandInfo::CommandInfo(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("commandInfo"));
    auto &container = ServiceContainer::instance();
    m_viewState = container.ensure<CommandLogic>()->state;
    m_commandServiceLogic = container.ensure<CommandServiceLogic>();
    qDebug().noquote() << QStringLiteral("state.addSelectedTab ") + QString::number(m_viewState->addSelectedTab.value());

    const AppTheme &theme = AppContext::theme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(heading(QStringLiteral("基本信息")));

    m_nameController = new QLineEdit;
    m_nameController->setObjectName(QStringLiteral("commandNameField"));
    m_nameController->setPlaceholderText(QStringLiteral("命令名称"));
    layout->addWidget(new QLabel(QStringLiteral("命令名称")));
    layout->addWidget(m_nameController);
    m_nameError = fieldError("commandNameError");
    layout->addWidget(m_nameError);

    layout->addWidget(new QLabel(QStringLiteral("所属分组")));
    m_groupChoice = new QComboBox;
    m_groupChoice->setObjectName(QStringLiteral("commandGroupChoice"));
    m_groupChoice->setPlaceholderText(QStringLiteral("请选择分组"));
    layout->addWidget(m_groupChoice);

    m_codeController = new CommandCodeField(CommandCodeField::Lines::Scroll);
    m_codeController->setObjectName(QStringLiteral("commandCodeField"));
    QColor frame = theme.onSurface;
    frame.setAlphaF(0.2f);
    auto *codeFrame = new QWidget;
    codeFrame->setObjectName(QStringLiteral("commandCodeFrame"));
    // Lets a plain QWidget draw the border from its style sheet.
    codeFrame->setAttribute(Qt::WA_StyledBackground);
    // HexArgb keeps the opacity of 0.2 in the colour text; plain name() would drop it and draw a
    // solid line.
    codeFrame->setStyleSheet(QStringLiteral("QWidget#commandCodeFrame { border: 1px solid %1; border-radius: 6px; }")
                                 .arg(frame.name(QColor::HexArgb)));
    auto *codeLayout = new QVBoxLayout(codeFrame);
    codeLayout->setContentsMargins(4, 4, 4, 4);
    codeLayout->addWidget(m_codeController);
    layout->addWidget(codeFrame);

    auto *hint = new QLabel(QStringLiteral("命令参数可使用: <span style=\"color:#4CAF50\">{[$我是参数]}</span><br>"
                                           "例如: <span style=\"color:#2196F3\">mkdir </span>"
                                           "<span style=\"color:#4CAF50\">{[$文件夹名称]}</span>"));
    hint->setObjectName(QStringLiteral("commandHint"));
    hint->setTextFormat(Qt::RichText);
    hint->setStyleSheet(QStringLiteral("font-size: 14px;"));
    layout->addWidget(hint);

    m_paramsLabel = new QLabel(QStringLiteral("命令参数: "));
    m_paramsLabel->setObjectName(QStringLiteral("commandParamsLabel"));
    layout->addWidget(m_paramsLabel);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("commandParamChips"));
    // A fixed height with scrolling, so that a snippet with many parameters does not push the save
    // button down.
    scroll->setFixedHeight(ChipBoxHeight);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_paramsBox = scroll;
    layout->addWidget(scroll);
    layout->addStretch(1);

    auto *save = textButton(QStringLiteral("保存"), "commandSaveButton", true);
    auto *saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    saveRow->addWidget(save);
    layout->addLayout(saveRow);
    connect(save, &QPushButton::clicked, this, &CommandInfo::_save);

    // Null means that a new snippet is being written. This value only fills the fields; saving
    // reads it again from the view state.
    const std::shared_ptr<CommandModel> editing = m_viewState->editingCommand.value();
    // A new snippet starts in the root, whatever folder the panel shows.
    m_groupId = editing ? editing->groupId : QString::fromLatin1(CommandModel::RootGroupId);
    m_nameController->setText(editing ? editing->name : QString());
    m_codeController->setText(editing ? editing->code : DefaultCode);
    m_codeController->setLineBounds(5, 9);
    // The text was set before the signal below is connected, so the first parameters are read by
    // hand.
    extractSpecialParams(m_codeController->text());
    connect(m_codeController, &QsciScintilla::textChanged, this,
            [this] { extractSpecialParams(m_codeController->text()); });

    // Needs m_groupId, set above, to select the right entry.
    fillGroups();
    connect(&m_commandServiceLogic->state->commandGroups, &ObservableBase::changed, this, &CommandInfo::fillGroups);
    // activated fires for a choice of the user only. currentIndexChanged would also fire while
    // fillGroups clears the box, and the empty data of index -1 would overwrite the chosen folder.
    connect(m_groupChoice, &QComboBox::activated, this,
            [this](int index) { m_groupId = m_groupChoice->itemData(index).toString(); });
    connect(m_nameController, &QLineEdit::textChanged, m_nameError, &QWidget::hide);
}

void CommandInfo::fillGroups()
{
    // Refilled on every change of the folders, with the root always as the first entry. The
    // selection is found again by id, so it survives a rename or a new order. If the folder no
    // longer exists, findData gives -1 and the box shows its placeholder.
    m_groupChoice->clear();
    m_groupChoice->addItem(QStringLiteral("默认分组"), QString::fromLatin1(CommandModel::RootGroupId));
    for (const auto &folder : m_commandServiceLogic->state->commandGroups)
        m_groupChoice->addItem(folder->name, folder->id);
    m_groupChoice->setCurrentIndex(m_groupChoice->findData(m_groupId));
}

void CommandInfo::extractSpecialParams(const QString &code)
{
    // Parsed from the whole text each time, so m_params always matches the code that a save would
    // store.
    m_params = CommandParameter::parse(code);
    showParams();
}

void CommandInfo::showParams()
{
    auto *scroll = static_cast<QScrollArea *>(m_paramsBox);
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, 8, 4);
    const AppTheme &theme = AppContext::theme();
    QColor chipGround = theme.primary;
    chipGround.setAlphaF(0.15f);
    for (const CommandParameter &param : m_params) {
        auto *chip = new QLabel(param.paramName);
        chip->setObjectName(QStringLiteral("commandParamChip"));
        // The names come out of the typed code, so markup in them is shown as written and not
        // rendered.
        chip->setTextFormat(Qt::PlainText);
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 12px; padding: 4px 12px; }")
                                .arg(chipGround.name(QColor::HexArgb)));
        flow->addWidget(chip);
    }
    // takeWidget gives up ownership of the old chips, so they have to be deleted here. On the
    // first call there are none, and deleting null does nothing.
    delete scroll->takeWidget();
    scroll->setWidget(chips);
    m_chips = chips;
    // Without parameters both the caption and the chip area disappear, and the form takes no space
    // for them.
    m_paramsLabel->setVisible(!m_params.isEmpty());
    m_paramsBox->setVisible(!m_params.isEmpty());
}

void CommandInfo::_save()
{
    const QString name = m_nameController->text();
    // Taken as typed: blanks count as a name.
    if (name.isEmpty()) {
        m_nameError->setText(QStringLiteral("请输入命令名称"));
        m_nameError->show();
        return;
    }
    // Every value is read now, before the first wait, so later typing does not change what is
    // saved. The end of the task is tied to the application and not to the form, which may be gone
    // by then.
    QCoro::connect(saveSnippet(QPointer<CommandInfo>(this), m_commandServiceLogic, m_viewState,
                               m_viewState->editingCommand.value(), name, m_codeController->text(), m_params, m_groupId),
                   qApp, [] {});
}

// --- the folder tab ---

CommandGroup::CommandGroup(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("commandGroup"));
    auto &container = ServiceContainer::instance();
    container.ensure<CommandLogic>();
    m_commandServiceLogic = container.ensure<CommandServiceLogic>();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->addWidget(heading(QStringLiteral("分组列表")));
    header->addStretch(1);
    auto *add = static_cast<QToolButton *>(
        iconButton(term_icons::Glyph::Add, AppContext::theme().primary, "commandGroupAddButton", QStringLiteral("添加分组")));
    connect(add, &QToolButton::clicked, this, [this] { _showCommandGroupDialog(nullptr); });
    header->addWidget(add);
    layout->addLayout(header);
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(rows);
    layout->addWidget(scroll, 1);
    connect(&m_commandServiceLogic->state->commandGroups, &ObservableBase::changed, this, &CommandGroup::rebuild);
    rebuild();
}

void CommandGroup::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // The stretch at the end of the list has no widget, hence the check. Old rows are hidden
        // at once, since deleteLater acts only when control is back in the event loop and they
        // would otherwise show among the new ones. Direct deletion is no option: a rebuild can
        // start from a button inside such a row.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto &folders = m_commandServiceLogic->state->commandGroups;
    if (folders.isEmpty()) {
        auto *empty = new CommandEmptyView(QStringLiteral("命令分组为空，请创建分组"));
        empty->setObjectName(QStringLiteral("commandGroupEmpty"));
        // The note takes all the space, so the closing stretch that the rows need is skipped.
        m_rows->addWidget(empty, 1);
        return;
    }
    const AppTheme &theme = AppContext::theme();
    QColor line = theme.onSurface;
    line.setAlphaF(0.1f);
    for (const auto &folder : folders) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("commandGroupRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(QStringLiteral("QWidget#commandGroupRow { border-bottom: 1px solid %1; }")
                               .arg(line.name(QColor::HexArgb)));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(6, 6, 6, 6);
        auto *name = new QLabel(folder->name);
        name->setObjectName(QStringLiteral("commandGroupName"));
        name->setTextFormat(Qt::PlainText);
        h->addWidget(name, 1);
        auto *edit = static_cast<QToolButton *>(
            iconButton(term_icons::Glyph::EditFile, theme.primary, "commandGroupEditButton", QStringLiteral("修改分组")));
        auto *remove = static_cast<QToolButton *>(
            iconButton(term_icons::Glyph::Delete, theme.error, "commandGroupDeleteButton", QStringLiteral("删除分组")));
        h->addWidget(edit);
        h->addWidget(remove);
        // Renaming changes the folder object itself, so this handler keeps the shared pointer,
        // while deleting below needs the id only.
        connect(edit, &QToolButton::clicked, this, [this, folder] { _showCommandGroupDialog(folder); });
        const QString id = folder->id;
        connect(remove, &QToolButton::clicked, this, [this, id] { _delete(id); });
        m_rows->addWidget(row);
    }
    // Takes up the remaining height, so that a few rows stay at the top.
    m_rows->addStretch(1);
}

BlurredDialog *CommandGroup::_showCommandGroupDialog(const std::shared_ptr<CommandGroupModel> &folder)
{
    // One dialog serves both cases: a null folder means adding, any other is renamed. The name is
    // reset at each opening, so text from a dialog cancelled earlier does not come back.
    m_groupName = folder ? folder->name : QString();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit(m_groupName);
    field->setObjectName(QStringLiteral("commandGroupNameField"));
    field->setPlaceholderText(QStringLiteral("分组名称"));
    column->addWidget(field);
    QLabel *error = fieldError("commandGroupNameError");
    column->addWidget(error);
    connect(field, &QLineEdit::textChanged, this, [this, error](const QString &text) {
        m_groupName = text;
        error->hide();
    });
    auto *cancel = textButton(QStringLiteral("取消"), "commandGroupCancelButton", false);
    auto *save = textButton(QStringLiteral("保存"), "commandGroupSaveButton", true);
    const AppTheme &theme = AppContext::theme();
    // On a dark theme the box is made a fifth lighter than the background to stand out from it: a
    // lightness of 0.10 becomes 0.12. The cap holds the result within the range up to 1.0 that
    // fromHslF accepts.
    QColor box = theme.background;
    if (theme.dark)
        box = QColor::fromHslF(box.hslHueF(), box.hslSaturationF(), std::min(1.0f, box.lightnessF() * 1.2f));
    BlurredDialog *dialog = smallDialog("commandGroupDialog", folder ? QStringLiteral("修改分组") : QStringLiteral("添加分组"),
                                        body, {cancel, save}, box);
    field->setFocus();
    connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    // Switching tabs destroys this widget while the dialog may still be open. The handler
    // therefore belongs to the dialog and checks the pointer first; with the tab gone, a click on
    // save does nothing.
    QPointer<CommandGroup> self(this);
    connect(save, &QPushButton::clicked, dialog, [self, dialog, error, folder] {
        if (!self)
            return;
        const QString name = self->m_groupName;
        // An empty name keeps the dialog open with the error shown, and nothing is sent to the
        // service. Blanks count as a name, as in the snippet form.
        if (name.isEmpty()) {
            error->setText(QStringLiteral("请输入分组名称"));
            error->show();
            return;
        }
        const auto service = self->m_commandServiceLogic;
        if (folder) {
            // Changes the shared object in place before the update is sent, so other holders of
            // this folder see the new name right away.
            folder->name = name;
            finishInBackground("Renaming a snippet folder", service->updateCommandGroup(folder));
        } else {
            auto added = std::make_shared<CommandGroupModel>();
            added->id = crypto::uuidV4();
            added->name = name;
            added->createTime = getCurrentTimeStr();
            finishInBackground("Adding a snippet folder", service->addCommandGroup(added));
        }
        // Closes at once, without waiting for the service call started above.
        dialog->closeDialog();
    });
    return dialog;
}

void CommandGroup::_delete(const QString &id)
{
    // A folder that still has snippets is refused with a message, so that no snippet is left
    // pointing to a folder that is gone. The user has to move or delete them first.
    if (!m_commandServiceLogic->listCommandByGroupId(id).isEmpty()) {
        auto *text = new QLabel(QStringLiteral("分组下存在命令，无法直接删除"));
        text->setObjectName(QStringLiteral("commandGroupRefusalText"));
        text->setWordWrap(true);
        auto *ok = textButton(QStringLiteral("Ok"), "commandGroupRefusalOk", true);
        BlurredDialog *dialog = smallDialog("commandGroupRefusal", QStringLiteral("删除失败"), text, {ok});
        connect(ok, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
        return;
    }
    finishInBackground("Deleting a snippet folder", m_commandServiceLogic->deleteCommandGroup(id));
}

// --- the dialog ---

AddCommand::AddCommand(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("addCommand"));
    m_commandLogic = ServiceContainer::instance().ensure<CommandLogic>();
    m_viewState = m_commandLogic->state;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *menu = new QWidget;
    menu->setObjectName(QStringLiteral("addCommandMenu"));
    menu->setFixedWidth(MenuWidth);
    auto *menuLayout = new QVBoxLayout(menu);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->setSpacing(4);
    // The order of these calls fixes the positions in m_menu, which markMenu compares with the
    // number of the chosen tab. Each index passed has to equal its place in that order.
    menuLayout->addWidget(buildMenuItem(QStringLiteral("添加命令"), 0));
    menuLayout->addWidget(buildMenuItem(QStringLiteral("分组管理"), 1));
    menuLayout->addStretch(1);
    layout->addWidget(menu);
    auto *right = new QWidget;
    m_right = new QVBoxLayout(right);
    m_right->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(right, 1);
    connect(&m_viewState->addSelectedTab, &ObservableBase::changed, this, &AddCommand::showTab);
    showTab();
}

BlurredDialog *AddCommand::open()
{
    QWidget *window = AppContext::mainWindow();
    // There is no size to derive without a main window, so callers have to expect null.
    if (!window)
        return nullptr;
    auto *content = new AddCommand;
    // Sizes follow the main window down to a lower limit. A window 1000 high gives 1000 * 90 / 100
    // - 32 = 868, one 400 high gives 328 and is raised to 360. For the width, 1200 gives 600,
    // while 1000 gives 500 and is raised to 560.
    content->setFixedHeight(std::max(360, window->height() * 90 / 100 - 32));
    return showNewDialog(content, std::max(560, window->width() * 50 / 100), 12);
}

QPushButton *AddCommand::buildMenuItem(const QString &title, int index)
{
    auto *item = new QPushButton(title);
    item->setObjectName(index == 0 ? QStringLiteral("addCommandMenuCommand") : QStringLiteral("addCommandMenuGroups"));
    item->setCursor(Qt::PointingHandCursor);
    item->setFixedHeight(44);
    // Only the shared state is changed here. The highlight and the tab follow through the
    // observable, so a change of tab made elsewhere has the same effect as a click.
    connect(item, &QPushButton::clicked, this, [this, index] { m_commandLogic->changeAddSelectedTab(index); });
    m_menu.append(item);
    return item;
}

void AddCommand::markMenu()
{
    const AppTheme &theme = AppContext::theme();
    // Any value other than 1 counts as the first tab, the same rule showTab uses, so menu and
    // content cannot disagree.
    const int selected = m_viewState->addSelectedTab.value() == 1 ? 1 : 0;
    for (int i = 0; i < m_menu.size(); ++i) {
        QString style = QStringLiteral("QPushButton { border: none; border-radius: 8px; text-align: left;"
                                       " padding: 0 16px; background: transparent; color: %1; }");
        QColor text = theme.onSurface;
        QColor ground = Qt::transparent;
        if (i == selected) {
            // A dark theme marks the chosen item with a filled ground, a light one only with
            // coloured text on a transparent ground.
            if (theme.dark) {
                ground = theme.primary;
                ground.setAlphaF(0.8f);
                text = theme.onPrimary;
            } else {
                text = theme.primary;
            }
        }
        style = style.arg(text.name());
        // Appended after the text colour is filled in, because this part has a %1 of its own. As
        // the later rule it also wins over the transparent background above.
        style += QStringLiteral("QPushButton { background: %1; }").arg(ground.name(QColor::HexArgb));
        m_menu.at(i)->setStyleSheet(style);
    }
}

void AddCommand::showTab()
{
    const int tab = m_viewState->addSelectedTab.value() == 1 ? 1 : 0;
    markMenu();
    // The first call has no tab yet and always builds one. A repeated choice of the tab already
    // shown ends here, so text typed into the form is kept.
    if (tab == m_shownTab && m_tab)
        return;
    m_shownTab = tab;
    // Leaving the form drops what was typed into it; coming back fills it again.
    if (m_tab) {
        m_right->removeWidget(m_tab);
        m_tab->hide();
        // Deleted later and not at once, since the change of tab may come from code that is still
        // running inside the old tab.
        m_tab->deleteLater();
    }
    m_tab = tab == 1 ? static_cast<QWidget *>(new CommandGroup) : static_cast<QWidget *>(new CommandInfo);
    m_right->addWidget(m_tab);
}

} // namespace tavrix
