#pragma once

#include <QWidget>

#include <memory>

class QPushButton;

namespace tavrix {

class AddLogic;

// The host dialog's content: the left column of four entries ("基本信息", "终端设置",
// "分组管理", "证书管理") and the content of the selected one, made anew at each switch.
// The form lives in the AddLogic's state, so switching keeps what was typed.
class AddPage : public QWidget {
    Q_OBJECT
public:
    explicit AddPage(std::shared_ptr<AddLogic> logic, QWidget *parent = nullptr);

    QWidget *currentContent() const { return m_content; }
    QPushButton *menuEntry(int tab) const;
    // Gives the focus to the first field of the tab shown, or to its first control.
    void focusFirstField();

private:
    QPushButton *buildMenuItem(const QString &title, int tab);
    void showTab();

    std::shared_ptr<AddLogic> m_logic;
    QList<QPushButton *> m_entries;
    QWidget *m_contentArea;
    QWidget *m_content = nullptr;
};

} // namespace tavrix
