#include "HostKeyDialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

QString endpoint(const SshHostKeyInfo &key)
{
    return key.address + u':' + QString::number(key.port);
}

} // namespace

QString HostKeyDialog::titleFor(const SshHostKeyInfo &key)
{
    return key.status == SshHostKeyInfo::Status::Changed ? QStringLiteral("警告：主机密钥已改变")
                                                         : QStringLiteral("确认主机密钥");
}

QString HostKeyDialog::messageFor(const SshHostKeyInfo &key)
{
    if (key.status == SshHostKeyInfo::Status::Changed)
        return QStringLiteral("%1 的主机密钥与之前记录的不同。可能是服务器重新生成了密钥，"
                              "也可能有人正在冒充这台服务器、窃听这次连接。"
                              "除非确认这是服务器的新密钥，否则请取消连接。")
            .arg(endpoint(key));
    return QStringLiteral("首次连接 %1，尚未记录它的主机密钥。请核对下面的指纹与服务器的一致后再接受。")
        .arg(endpoint(key));
}

HostKeyDialog::HostKeyDialog(const SshHostKeyInfo &key, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("hostKeyDialog"));
    const bool changed = key.status == SshHostKeyInfo::Status::Changed;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_title = new QLabel(titleFor(key), this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    // Host names, key types and fingerprints come from the server or the user: plain text.
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    if (changed)
        m_title->setStyleSheet(QStringLiteral("color: #E5484D;"));
    layout->addWidget(m_title);

    m_message = new QLabel(messageFor(key), this);
    m_message->setObjectName(QStringLiteral("hostKeyMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_keyType = new QLabel(QStringLiteral("密钥类型：") + key.keyType, this);
    m_keyType->setObjectName(QStringLiteral("hostKeyType"));
    m_keyType->setTextFormat(Qt::PlainText);
    layout->addWidget(m_keyType);
    m_fingerprint = new QLabel(QStringLiteral("SHA-256 指纹：") + key.fingerprint, this);
    m_fingerprint->setObjectName(QStringLiteral("hostKeyFingerprint"));
    m_fingerprint->setTextFormat(Qt::PlainText);
    m_fingerprint->setFont(fixed);
    m_fingerprint->setWordWrap(true);
    m_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_fingerprint);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_reject = new QPushButton(QStringLiteral("取消"), this);
    m_reject->setObjectName(QStringLiteral("rejectButton"));
    buttons->addWidget(m_reject);
    m_accept = new QPushButton(changed ? QStringLiteral("接受新密钥") : QStringLiteral("接受"), this);
    m_accept->setObjectName(QStringLiteral("acceptButton"));
    buttons->addWidget(m_accept);
    // A changed key is refused by default: Enter must not accept it by habit.
    (changed ? m_reject : m_accept)->setDefault(true);
    layout->addLayout(buttons);

    connect(m_accept, &QPushButton::clicked, this, &HostKeyDialog::accepted);
    connect(m_reject, &QPushButton::clicked, this, &HostKeyDialog::rejected);
}

} // namespace tavrix
