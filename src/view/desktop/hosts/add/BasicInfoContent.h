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
// or certificate, remark, and the buttons "保存" and "保存并连接". Tab goes through them in
// that order, the order they are read in.
class BasicInfoContent : public QWidget {
    Q_OBJECT
public:
    explicit BasicInfoContent(std::shared_ptr<AddLogic> logic, QWidget *parent = nullptr);

    // Stores the form (see AddLogic::saveHost) and closes the dialog when it was stored.
    QCoro::Task<void> saveHost(bool connect);

    // The first text field, "名称", which has the focus when the dialog opens.
    QWidget *firstField() const { return m_firstField; }
    // The controls in the order Tab reaches them.
    const QList<QWidget *> &tabOrder() const { return m_tabOrder; }

protected:
    void showEvent(QShowEvent *event) override;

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
    QList<QWidget *> m_tabOrder;
    QWidget *m_firstField = nullptr;
    bool m_saving = false;
};

} // namespace tavrix
