#pragma once

#include "core/model/GroupModel.h"

#include <QColor>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tavrix {

class GroupServiceLogic;
class BlurredDialog;

// The "分组管理" tab: the host groups with add, edit and delete, stored at once. The
// colour picked last stays picked across its dialogs while the tab is shown.
class GroupsContent : public QWidget {
    Q_OBJECT
public:
    // Material blue 500, the colour a fresh tab starts from.
    static constexpr QRgb StartColor = 0xFF2196F3;

    explicit GroupsContent(QWidget *parent = nullptr);

    QColor pickedColor() const { return m_pickedColor; }

    BlurredDialog *showAddGroupDialog();
    BlurredDialog *showEditGroupDialog(const std::shared_ptr<GroupModel> &group);

private:
    void fillList();
    BlurredDialog *showGroupDialog(const std::shared_ptr<GroupModel> &group);

    std::shared_ptr<GroupServiceLogic> m_groupServiceLogic;
    QColor m_pickedColor{QColor::fromRgba(StartColor)};
    QVBoxLayout *m_list;
};

} // namespace tavrix
