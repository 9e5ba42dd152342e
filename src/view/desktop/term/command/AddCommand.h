#pragma once

#include "core/model/command/CommandParameter.h"

#include <QList>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tavrix {

class BlurredDialog;
class CommandCodeField;
class CommandGroupModel;
class CommandLogic;
class CommandServiceLogic;
class CommandViewState;

// The snippet form of the editor: name, folder, command text with the parameters found in
// it, and "保存". Filled from editingCommand when made; made anew each time its tab shows.
class CommandInfo : public QWidget {
    Q_OBJECT
public:
    explicit CommandInfo(QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_nameController; }
    QComboBox *groupChoice() const { return m_groupChoice; }
    CommandCodeField *codeField() const { return m_codeController; }
    const QList<CommandParameter> &params() const { return m_params; }

    void extractSpecialParams(const QString &code);
    // Checks the name, stores the snippet, fetches the panel's folder, closes the dialog.
    void _save();

Q_SIGNALS:
    void saved();

private:
    void fillGroups();
    void showParams();

    std::shared_ptr<CommandViewState> m_viewState;
    std::shared_ptr<CommandServiceLogic> m_commandServiceLogic;
    CommandCodeField *m_codeController = nullptr;
    QLineEdit *m_nameController = nullptr;
    QLabel *m_nameError = nullptr;
    QComboBox *m_groupChoice = nullptr;
    QString m_groupId;
    QList<CommandParameter> m_params;
    QLabel *m_paramsLabel = nullptr;
    QWidget *m_paramsBox = nullptr;
    QWidget *m_chips = nullptr;
};

// The folder tab of the editor: the folders with rename and delete, and adding one.
class CommandGroup : public QWidget {
    Q_OBJECT
public:
    explicit CommandGroup(QWidget *parent = nullptr);

    // The folder dialog: renames that folder, or adds one for none.
    BlurredDialog *_showCommandGroupDialog(const std::shared_ptr<CommandGroupModel> &folder);
    // Refused with a message while stored snippets name the folder.
    void _delete(const QString &id);

private:
    void rebuild();

    std::shared_ptr<CommandServiceLogic> m_commandServiceLogic;
    QString m_groupName;
    QVBoxLayout *m_rows = nullptr;
};

// The editor dialog: a menu of two tabs on the left ("添加命令", "分组管理") and the chosen
// tab on the right, switched by the shared view state's addSelectedTab.
class AddCommand : public QWidget {
    Q_OBJECT
public:
    explicit AddCommand(QWidget *parent = nullptr);

    // Opens it over the main window, 50 % of its width and 90 % of its height.
    static BlurredDialog *open();

    QWidget *currentTab() const { return m_tab; }

private:
    QPushButton *buildMenuItem(const QString &title, int index);
    void showTab();
    void markMenu();

    std::shared_ptr<CommandLogic> m_commandLogic;
    std::shared_ptr<CommandViewState> m_viewState;
    QList<QPushButton *> m_menu;
    QVBoxLayout *m_right = nullptr;
    QWidget *m_tab = nullptr;
    int m_shownTab = -1;
};

} // namespace tavrix
