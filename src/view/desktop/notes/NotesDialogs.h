#pragma once

#include "core/model/note/NoteGroupModel.h"
#include "core/model/note/NoteModel.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLineEdit;
class QVBoxLayout;

namespace tavrix {

class BlurredDialog;

namespace notes_page {
class NotesLogic;
}

// The dialogs of the notes page, each opened over the main window and returning at once.
namespace notes_dialogs {

// "新建分组": a name field and "确认", which does nothing while the field is empty.
BlurredDialog *openNewGroupDialog(const std::shared_ptr<notes_page::NotesLogic> &logic);
// "分组管理": every group's name to edit in place, and its delete button.
BlurredDialog *openGroupsDialog(const std::shared_ptr<notes_page::NotesLogic> &logic);
// "更改分组": "无分组" and the groups as they are now, preset to the note's group.
BlurredDialog *openChangeGroupDialog(const std::shared_ptr<notes_page::NotesLogic> &logic,
                                     const std::shared_ptr<NoteModel> &note);
// "删除笔记": deletes on "确定" without waiting for it.
BlurredDialog *confirmDeleteNote(const std::shared_ptr<notes_page::NotesLogic> &logic,
                                 const std::shared_ptr<NoteModel> &note);

} // namespace notes_dialogs

// The list of the groups dialog, 300 x 500. It follows the group list; a rename writes on
// every keystroke and reloads that list, so rows are rebuilt only when the groups
// themselves change, never under the field being typed in.
class NoteGroupsEditor : public QWidget {
    Q_OBJECT
public:
    explicit NoteGroupsEditor(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent = nullptr);

    QLineEdit *nameField(const QString &groupId) const;
    QWidget *deleteButton(const QString &groupId) const;
    QStringList groupIds() const { return m_ids; }

private:
    void sync();
    void rebuild();
    void deleteGroup(const QString &groupId);

    std::shared_ptr<notes_page::NotesLogic> m_logic;
    QVBoxLayout *m_rows;
    QStringList m_ids;
    QHash<QString, QPointer<QLineEdit>> m_fields;
    QHash<QString, QPointer<QWidget>> m_deletes;
};

} // namespace tavrix
