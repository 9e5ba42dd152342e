#pragma once

#include <QCoroTask>
#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QButtonGroup;

namespace tavrix {

class AddLogic;

// The "基本信息" tab: group, name, order, address, port, connection type, user, password
// or certificate, remark, and the buttons "保存" and "保存并连接".
class BasicInfoContent : public QWidget {
    Q_OBJECT
public:
    explicit BasicInfoContent(std::shared_ptr<AddLogic> logic, QWidget *parent = nullptr);

    // Stores the form (see AddLogic::saveHost) and closes the dialog when it was stored.
    QCoro::Task<void> saveHost(bool connect);

private:
    void fillGroups();
    void fillCertificates();
    void showAuthType();

    std::shared_ptr<AddLogic> m_logic;
    QComboBox *m_groups;
    QComboBox *m_certificates;
    QWidget *m_passwordBox;
    QWidget *m_certificateBox;
    QButtonGroup *m_chips;
    bool m_saving = false;
};

} // namespace tavrix
