#pragma once

#include "platform/common/Result.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tavrix {

class BlurredDialog;
class HighlightModel;
class HighlightServiceLogic;

// The page of the keyword highlighting rules: a title bar, one card per rule in the
// highlight service's list order (the colour circle, the name, the pattern and a menu to
// edit or delete the rule) and a floating button that adds one. The list follows the
// service's list; the page keeps no state of its own. Shown in a dialog by
// showHighlightSettingsPage().
class HighlightSettingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 500;
    static constexpr int Height = 460;

    explicit HighlightSettingsPage(QWidget *parent = nullptr);
    ~HighlightSettingsPage() override;

    BlurredDialog *showAddDialog();
    BlurredDialog *showEditDialog(const std::shared_ptr<HighlightModel> &rule);
    // Deletes at once, without asking; completes after the delete.
    QCoro::Task<Result<void>> deleteHighlight(QString id);

    // The rule menu of a card ("编辑", "删除"), open until an item is chosen or it is dismissed.
    QMenu *openRuleMenu(const std::shared_ptr<HighlightModel> &rule, QWidget *anchor);

    const std::shared_ptr<HighlightServiceLogic> highlightServiceLogic;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildList();
    QWidget *makeCard(const std::shared_ptr<HighlightModel> &rule);
    void placeAddButton();

    QScrollArea *m_scroll;
    QVBoxLayout *m_list;
    QToolButton *m_add;
    QPointer<QMenu> m_menu;
};

// Opens the rules page in the app's blurred dialog, 500 wide, and returns at once.
BlurredDialog *showHighlightSettingsPage();

} // namespace tavrix
