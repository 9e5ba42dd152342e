#include "BasicInfoContent.h"

#include "FormParts.h"
#include "view/desktop/hosts/Bindings.h"
#include "view/desktop/hosts/HostDialogs.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/controller/hosts_page/AddLogic.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>

namespace tavrix {

namespace {

QLineEdit *textField(const QString &name, const QString &hint, TextController &text)
{
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    bindText(field, text);
    return field;
}

} // namespace

BasicInfoContent::BasicInfoContent(std::shared_ptr<AddLogic> logic, QWidget *parent)
    : QWidget(parent)
    , m_logic(std::move(logic))
    , m_groups(new QComboBox)
    , m_certificates(new QComboBox)
    , m_chips(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("basicInfoContent"));
    AddState &form = *m_logic->state;

    m_groups->setObjectName(QStringLiteral("groupCombo"));
    m_groups->setPlaceholderText(QStringLiteral("请选择分组"));
    fillGroups();
    connect(&m_logic->groupServiceLogic->state->groups, &ObservableBase::changed, this, &BasicInfoContent::fillGroups);
    connect(m_groups, &QComboBox::activated, this,
            [this](int index) { m_logic->state->groupId.set(m_groups->itemData(index).toString()); });

    auto *name = textField(QStringLiteral("nameField"), QStringLiteral("我的服务器"), form.nameController);
    auto *order = textField(QStringLiteral("orderField"), QStringLiteral("0"), form.orderController);
    order->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), order));
    auto *address = textField(QStringLiteral("addressField"), QStringLiteral("请输入主机地址"), form.addressController);
    auto *port = textField(QStringLiteral("portField"), QStringLiteral("22"), form.portController);
    auto *username = textField(QStringLiteral("usernameField"), QStringLiteral("root"), form.usernameController);
    auto *password = textField(QStringLiteral("passwordField"), QStringLiteral("请输入密码"), form.passwordController);
    password->setEchoMode(QLineEdit::Password);
    if (form.passwordUnavailable.value()) {
        // Not empty: the stored password is there but sealed until the keychain answers.
        password->setPlaceholderText(QStringLiteral("已保存的密码暂不可用，留空则保留原密码"));
        password->setToolTip(QStringLiteral("无法读取系统钥匙串，已保存的密码暂不可用"));
    }
    auto *remark = new QPlainTextEdit;
    remark->setObjectName(QStringLiteral("remarkField"));
    remark->setPlaceholderText(QStringLiteral("请输入备注"));
    remark->setFixedHeight(remark->fontMetrics().lineSpacing() * 3 + 28);
    // Tab leaves the remark for the buttons, as in every other field of the form.
    remark->setTabChangesFocus(true);
    bindText(remark, form.remarkController);

    m_certificates->setObjectName(QStringLiteral("certificateCombo"));
    m_certificates->setPlaceholderText(QStringLiteral("请选择证书"));
    fillCertificates();
    connect(&m_logic->certificateServiceLogic->state->certificates, &ObservableBase::changed, this,
            &BasicInfoContent::fillCertificates);
    connect(m_certificates, &QComboBox::activated, this, [this](int index) {
        m_logic->state->certificateId.set(m_certificates->itemData(index).toString());
    });

    // 验证方式: exactly one chip is selected; pressing the selected one again changes nothing.
    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    chipRow->addWidget(new QLabel(QStringLiteral("验证方式: ")));
    const QStringList chipTexts{QStringLiteral("密码"), QStringLiteral("证书"), QStringLiteral("KeyBoard")};
    for (int type = 0; type < chipTexts.size(); ++type) {
        auto *chip = new QPushButton(chipTexts.at(type));
        chip->setObjectName(QStringLiteral("authChip%1").arg(type));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { background: rgba(128,128,128,0.18); color: palette(text);"
                                           " border-radius: 14px; padding: 5px 14px; }"
                                           "QPushButton:checked { background: #2B64F6; color: white; }"));
        m_chips->addButton(chip, type);
        chipRow->addWidget(chip);
    }
    chipRow->addStretch();
    m_chips->setExclusive(true);
    connect(m_chips, &QButtonGroup::idClicked, this, [this](int type) { m_logic->state->authType.set(type); });
    connect(&form.authType, &ObservableBase::changed, this, &BasicInfoContent::showAuthType);

    m_passwordBox = labelledField(QStringLiteral("登录密码"), password);
    m_certificateBox = labelledField(QStringLiteral("证书"), m_certificates);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(labelledField(QStringLiteral("名称"), name), 3);
    nameRow->addWidget(labelledField(QStringLiteral("排序"), order), 1);
    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(labelledField(QStringLiteral("地址"), address), 3);
    addressRow->addWidget(labelledField(QStringLiteral("端口"), port), 1);

    auto *save = new QPushButton(QStringLiteral("保存"));
    save->setObjectName(QStringLiteral("saveButton"));
    auto *saveAndConnect = new QPushButton(QStringLiteral("保存并连接"));
    saveAndConnect->setObjectName(QStringLiteral("saveConnectButton"));
    connect(save, &QPushButton::clicked, this, [this] { saveHost(false); });
    connect(saveAndConnect, &QPushButton::clicked, this, [this] { saveHost(true); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(saveAndConnect);

    auto *inner = new QWidget;
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(12);
    layout->addWidget(labelledField(QStringLiteral("分组"), m_groups));
    layout->addLayout(nameRow);
    layout->addLayout(addressRow);
    layout->addLayout(chipRow);
    layout->addWidget(labelledField(QStringLiteral("登录用户"), username));
    layout->addWidget(m_passwordBox);
    layout->addWidget(m_certificateBox);
    layout->addWidget(labelledField(QStringLiteral("主机备注"), remark));
    layout->addStretch();
    layout->addLayout(buttons);

    auto *scroll = new QScrollArea;
    // The scroll area is no stop of its own between the fields.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    showAuthType();

    // Reading order; hidden ones (the password or the certificate) are passed over.
    m_tabOrder = {m_groups, name, order, address, port};
    for (QAbstractButton *chip : m_chips->buttons())
        m_tabOrder.append(chip);
    m_tabOrder << username << password << m_certificates << remark << save << saveAndConnect;
    m_firstField = name;
}

void BasicInfoContent::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // In the dialog's window now: the order is set within it.
    for (qsizetype i = 0; i + 1 < m_tabOrder.size(); ++i)
        QWidget::setTabOrder(m_tabOrder.at(i), m_tabOrder.at(i + 1));
}

void BasicInfoContent::fillGroups()
{
    const QSignalBlocker blocker(m_groups);
    m_groups->clear();
    m_groups->addItem(QStringLiteral("默认分组"), QStringLiteral("default"));
    for (const auto &group : m_logic->groupServiceLogic->state->groups)
        m_groups->addItem(group->name, group->id);
    // An id that is not among the items (a group deleted meanwhile) shows no selection.
    m_groups->setCurrentIndex(m_groups->findData(m_logic->state->groupId.value()));
}

void BasicInfoContent::fillCertificates()
{
    const QSignalBlocker blocker(m_certificates);
    m_certificates->clear();
    for (const auto &certificate : m_logic->certificateServiceLogic->state->certificates)
        m_certificates->addItem(certificate->name, certificate->id);
    const QString chosen = m_logic->state->certificateId.value();
    m_certificates->setCurrentIndex(chosen.isEmpty() ? -1 : m_certificates->findData(chosen));
}

void BasicInfoContent::showAuthType()
{
    const int type = m_logic->state->authType.value();
    if (QAbstractButton *chip = m_chips->button(type))
        chip->setChecked(true);
    // The chips are one field, as radio buttons are: Tab stops at the chosen one and the
    // arrow keys choose another.
    for (QAbstractButton *chip : m_chips->buttons())
        chip->setFocusPolicy(chip->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    m_passwordBox->setVisible(type == 0);
    m_certificateBox->setVisible(type == 1);
}

QCoro::Task<void> BasicInfoContent::saveHost(bool connect)
{
    // One save at a time: a double click must not store the host twice.
    if (m_saving)
        co_return;
    m_saving = true;
    const QPointer<BasicInfoContent> self(this);
    const std::shared_ptr<AddLogic> logic = m_logic;
    const std::shared_ptr<HostModel> stored = co_await logic->saveHost(connect);
    if (!self)
        co_return;
    m_saving = false;
    if (stored)
        HostDialogLayer::closeFor(this);
}

} // namespace tavrix
