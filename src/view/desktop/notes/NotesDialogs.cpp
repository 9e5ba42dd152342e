/*
 * Builds the dialogs for adding a group, managing the groups, moving a note to another group and
 * deleting a note, along with the editor the management dialog holds. Each opener assembles its
 * content first and passes it to showNewDialog; handlers that close the dialog are connected
 * afterwards, as they need the returned dialog both to close it and as the connection's context.
 * The editor keeps one row per group, keyed by group id. Its edits go out through the shared
 * logic, and changes to the observable group list come back through sync, which either updates
 * names in place or rebuilds the rows.
 */
#include "NotesDialogs.h"

#include "core/logic/LogicBox.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/common/Snackbar.h"
#include "view/desktop/hosts/HostsIcons.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrix {

namespace notes_dialogs {

namespace {

// Has no parent when returned; the caller must add it to a layout, which gives it one.
QLabel *dialogTitle(const QString &text)
{
    auto *title = new QLabel(text);
    title->setObjectName(QStringLiteral("notesDialogTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    title->setFont(bold);
    return title;
}

// Item data of the "no group" entry. A note without a group has an empty groupId, so the change
// dialog maps that to this value to find the entry.
const QString NoGroupValue = QStringLiteral("all");

} // namespace

BlurredDialog *openNewGroupDialog(const std::shared_ptr<notes_page::NotesLogic> &logic)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("newNoteGroupDialog"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    column->addWidget(dialogTitle(QStringLiteral("新建分组")));
    auto *label = new QLabel(QStringLiteral("分组名称"));
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("noteGroupNameField"));
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
    auto *confirm = new QPushButton(QStringLiteral("确认"));
    confirm->setObjectName(QStringLiteral("noteGroupConfirmButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    BlurredDialog *dialog = showNewDialog(content, 400);
    // With the dialog as context the connection ends with it. When addGroup returns false the
    // dialog stays open and keeps the typed text, ready to be corrected.
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, field, logic] {
        // The name as typed, spaces and all; only the empty text is refused.
        if (logic->addGroup(field->text()))
            dialog->closeDialog();
    });
    field->setFocus();
    return dialog;
}

// There is no confirm button, because the editor applies each rename and deletion as it is made.
BlurredDialog *openGroupsDialog(const std::shared_ptr<notes_page::NotesLogic> &logic)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("noteGroupsDialog"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    column->addWidget(dialogTitle(QStringLiteral("分组管理")));
    column->addWidget(new NoteGroupsEditor(logic), 0, Qt::AlignHCenter);
    return showNewDialog(content, 360);
}

BlurredDialog *openChangeGroupDialog(const std::shared_ptr<notes_page::NotesLogic> &logic,
                                     const std::shared_ptr<NoteModel> &note)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("changeNoteGroupDialog"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    column->addWidget(dialogTitle(QStringLiteral("更改分组")));
    auto *choice = new QComboBox;
    choice->setObjectName(QStringLiteral("changeNoteGroupChoice"));
    choice->addItem(QStringLiteral("无分组"), NoGroupValue);
    // The name is only the label and the id is the item's data, so two groups with the same name
    // remain distinct.
    for (const auto &group : logic->noteGroupsServiceLogic->state->noteGroups)
        choice->addItem(group->name, group->id);
    const QString current = note->groupId.isEmpty() ? NoGroupValue : note->groupId;
    // findData gives -1 when the note's group is no longer in the list; the box then shows no
    // selection instead of a wrong group.
    choice->setCurrentIndex(choice->findData(current));
    column->addWidget(choice);

    BlurredDialog *dialog = showNewDialog(content, 360);
    // activated fires only for a choice made by the user, not for the preselection above, and also
    // when the current entry is picked again, which then closes the dialog as well. The first
    // entry passes "all", not an empty id.
    QObject::connect(choice, &QComboBox::activated, dialog, [dialog, choice, logic, note](int index) {
        logic->changeNoteGroup(note, choice->itemData(index).toString());
        dialog->closeDialog();
    });
    return dialog;
}

BlurredDialog *confirmDeleteNote(const std::shared_ptr<notes_page::NotesLogic> &logic,
                                 const std::shared_ptr<NoteModel> &note)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("deleteNoteDialog"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(16);
    column->addWidget(dialogTitle(QStringLiteral("删除笔记")));
    column->addWidget(new QLabel(QStringLiteral("是否确定删除该笔记?")));
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("flat", true);
    auto *confirm = new QPushButton(QStringLiteral("确定"));
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: #E53935; color: white; }"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    BlurredDialog *dialog = showNewDialog(content, 360);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    // Only the id is captured, so the open dialog's handler does not hold on to the note itself.
    const QString id = note->id;
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, logic, id] {
        // The dialog closes once the deletion has been handed over and does not look at its
        // outcome.
        finishInBackground("Deleting a note", logic->deleteNote(id));
        dialog->closeDialog();
    });
    return dialog;
}

} // namespace notes_dialogs

NoteGroupsEditor::NoteGroupsEditor(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent)
    : QWidget(parent)
    , m_logic(std::move(logic))
{
    setObjectName(QStringLiteral("noteGroupsEditor"));
    setFixedSize(300, 500);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("noteGroupsList"));
    list->setAttribute(Qt::WA_TranslucentBackground);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    // This stretch stays the last item, since rebuild inserts its rows from index 0 on. It takes
    // up the spare height and keeps a short list at the top.
    m_rows->addStretch(1);
    scroll->setWidget(list);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Connected once for the editor's life. m_logic shares ownership of the logic through which
    // the list is reached.
    connect(&m_logic->noteGroupsServiceLogic->state->noteGroups, &ObservableBase::changed, this,
            &NoteGroupsEditor::sync);
    rebuild();
}

// Gives null for an id without a row. After a rebuild the earlier pointer is out of date and must
// be fetched again.
QLineEdit *NoteGroupsEditor::nameField(const QString &groupId) const
{
    return m_fields.value(groupId);
}

QWidget *NoteGroupsEditor::deleteButton(const QString &groupId) const
{
    return m_deletes.value(groupId);
}

// Compares the ids in order, so adding, removing or reordering groups leads to a rebuild: a, b
// becoming b, a is enough. A rename leaves the ids alone and keeps the rows, and with them the
// focus and cursor of the field being typed in.
void NoteGroupsEditor::sync()
{
    QStringList ids;
    for (const auto &group : m_logic->noteGroupsServiceLogic->state->noteGroups)
        ids.append(group->id);
    if (ids != m_ids) {
        rebuild();
        return;
    }
    // Same groups: only names changed elsewhere reach the fields not being typed in.
    for (const auto &group : m_logic->noteGroupsServiceLogic->state->noteGroups) {
        QLineEdit *field = m_fields.value(group->id);
        // Writing an equal text would still move the cursor, hence the comparison. setText does
        // not emit textEdited, so a name arriving here is not sent back as a rename.
        if (field && !field->hasFocus() && field->text() != group->name)
            field->setText(group->name);
    }
}

void NoteGroupsEditor::rebuild()
{
    // The field's parent is its row, so deleting that takes the delete button along. Deletion is
    // deferred because a signal from one of the row's own widgets may have led here; hiding it at
    // once keeps the old row from taking up space beside the new ones.
    for (const auto &field : std::as_const(m_fields)) {
        if (field) {
            field->parentWidget()->hide();
            field->parentWidget()->deleteLater();
        }
    }
    // Cleared before refilling, so that no lookup returns a widget of a row about to be deleted.
    m_fields.clear();
    m_deletes.clear();
    m_ids.clear();
    const AppTheme &theme = AppContext::theme();
    int at = 0;
    for (const auto &group : m_logic->noteGroupsServiceLogic->state->noteGroups) {
        const QString id = group->id;
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *field = new QLineEdit(group->name, row);
        field->setObjectName(QStringLiteral("noteGroupNameEdit"));
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("noteGroupDeleteButton"));
        remove->setIcon(hosts_icons::icon(hosts_icons::Glyph::Delete, theme.error, 18));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setToolTip(QStringLiteral("删除"));
        line->addWidget(field, 1);
        line->addWidget(remove);
        m_rows->insertWidget(at++, row);

        // Looks the group up by id at each edit instead of holding the object seen now: sync keeps
        // the rows as long as the ids match, even if the objects behind them were replaced.
        const auto rename = [this, id](const QString &text) {
            m_logic->renameGroup(m_logic->noteGroupsServiceLogic->getGroupById(id), text);
        };
        // Each keystroke renames the group at once; Return below sends the full text once more.
        connect(field, &QLineEdit::textEdited, this, rename);
        connect(field, &QLineEdit::returnPressed, this, [field, rename] { rename(field->text()); });
        connect(remove, &QToolButton::clicked, this, [this, id] { deleteGroup(id); });
        m_ids.append(id);
        m_fields.insert(id, field);
        m_deletes.insert(id, remove);
    }
}

// Leaves the rows alone: a row goes when the group list reports a change and sync finds its id
// missing.
void NoteGroupsEditor::deleteGroup(const QString &groupId)
{
    // The application is the context, not the editor, so the outcome is still reported if the
    // dialog has been closed in the meantime. The handler captures nothing of the editor for the
    // same reason.
    QCoro::connect(m_logic->deleteGroup(groupId), qApp, [](const Result<bool> &deleted) {
        if (!deleted) {
            qWarning().noquote() << "Deleting a note group:" << deleted.error().message;
            return;
        }
        // Two kinds of failure are kept apart: an error is only logged above, while a plain false
        // means the group still holds notes, which the user is told.
        if (!deleted.value())
            showSnackbar(QStringLiteral("错误"), QStringLiteral("分组中还有笔记，无法删除"), nullptr);
    });
}

} // namespace tavrix
