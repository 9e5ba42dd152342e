#include "GroupsContent.h"

#include "ColorPicker.h"
#include "view/common/ColorDot.h"
#include "FormParts.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/hosts/GroupColor.h"
#include "view/desktop/hosts/HostsIcons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>

namespace tavrix {

namespace {

using hosts_icons::Glyph;

QToolButton *groupRowButton(Glyph glyph, const QColor &color, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(hosts_icons::icon(glyph, color, 18));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

GroupsContent::GroupsContent(QWidget *parent)
    : QWidget(parent)
    , m_groupServiceLogic(ServiceContainer::instance().ensure<GroupServiceLogic>())
    , m_list(new QVBoxLayout)
{
    setObjectName(QStringLiteral("groupsContent"));
    const AppTheme &theme = AppContext::theme();
    auto *add = groupRowButton(Glyph::Plus, theme.onBackground, QStringLiteral("addGroupButton"));
    connect(add, &QToolButton::clicked, this, [this] { showAddGroupDialog(); });
    layOutManagedList(this, QStringLiteral("分组管理"), add, m_list);

    fillList();
    connect(&m_groupServiceLogic->state->groups, &ObservableBase::changed, this, &GroupsContent::fillList);
}

void GroupsContent::fillList()
{
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const AppTheme &theme = AppContext::theme();
    for (const std::shared_ptr<GroupModel> &group : m_groupServiceLogic->state->groups) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("groupRow"));
        row->setProperty("groupId", group->id);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 6, 4, 6);
        layout->setSpacing(12);
        layout->addWidget(new ColorDot(groupColorFromHex(group->color).value_or(theme.primary), 30));
        auto *name = new QLabel(group->name);
        name->setObjectName(QStringLiteral("groupName"));
        layout->addWidget(name, 1);
        auto *edit = groupRowButton(Glyph::Edit, theme.primary, QStringLiteral("editGroupButton"));
        auto *remove = groupRowButton(Glyph::Delete, theme.error, QStringLiteral("deleteGroupButton"));
        connect(edit, &QToolButton::clicked, this, [this, group] { showEditGroupDialog(group); });
        const QString id = group->id;
        connect(remove, &QToolButton::clicked, this, [this, id] {
            finishInBackground("Deleting a group", m_groupServiceLogic->deleteGroup(id));
        });
        layout->addWidget(edit);
        layout->addWidget(remove);
        m_list->addWidget(row);
    }
}

BlurredDialog *GroupsContent::showAddGroupDialog()
{
    return showGroupDialog(nullptr);
}

BlurredDialog *GroupsContent::showEditGroupDialog(const std::shared_ptr<GroupModel> &group)
{
    if (const auto stored = groupColorFromHex(group->color))
        m_pickedColor = *stored;
    return showGroupDialog(group);
}

BlurredDialog *GroupsContent::showGroupDialog(const std::shared_ptr<GroupModel> &group)
{
    const bool editing = group != nullptr;
    auto *content = new QWidget;
    content->setObjectName(editing ? QStringLiteral("editGroupDialog") : QStringLiteral("addGroupDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(12);
    layout->addWidget(sectionTitle(editing ? QStringLiteral("编辑分组") : QStringLiteral("添加分组")));
    auto *name = new QLineEdit(editing ? group->name : QString());
    name->setObjectName(QStringLiteral("groupNameField"));
    layout->addWidget(labelledField(QStringLiteral("分组名称"), name));

    // The edit dialog's picker has no hex field.
    auto *picker = new ColorPicker(m_pickedColor, !editing);
    picker->setObjectName(QStringLiteral("groupColorPicker"));
    // The tab may be gone (dialog closed) while this dialog is still open.
    const QPointer<GroupsContent> self(this);
    connect(picker, &ColorPicker::colorChanged, content, [self](const QColor &color) {
        if (self)
            self->m_pickedColor = color;
    });
    layout->addWidget(picker);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("groupCancelButton"));
    cancel->setProperty("flat", true);
    auto *confirm = new QPushButton(editing ? QStringLiteral("保存") : QStringLiteral("添加"));
    confirm->setObjectName(QStringLiteral("groupConfirmButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    BlurredDialog *dialog = showNewDialog(content, 420);
    connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    const std::shared_ptr<GroupServiceLogic> groups = m_groupServiceLogic;
    connect(confirm, &QPushButton::clicked, dialog, [dialog, name, picker, group, groups] {
        const QString color = groupColorToHex(picker->color());
        if (group) {
            group->name = name->text();
            group->color = color;
            finishInBackground("Saving a group", groups->updateGroup(group));
        } else {
            auto added = std::make_shared<GroupModel>();
            added->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            added->name = name->text();
            added->color = color;
            added->hostNum = 0;
            added->syncStatus = 0;
            added->version = 1;
            finishInBackground("Adding a group", groups->addGroup(added));
        }
        dialog->closeDialog();
    });
    return dialog;
}

} // namespace tavrix
