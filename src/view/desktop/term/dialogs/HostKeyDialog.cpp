/*
 * Builds the widget that shows a server's host key and lets the user take or refuse it. Whether
 * the status is Changed decides the wording, the title's colour, the extra fingerprint and the
 * default button; every other status is presented as a first connection. The constructor fills one
 * vertical layout from top to bottom and forwards the button clicks as signals. The widget neither
 * keeps the decision nor closes anything, which is up to whoever listens to those signals.
 */
#include "HostKeyDialog.h"

#include "core/common/util/SafeText.h"
#include "view/common/WrappedText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

QString endpoint(const SshHostKeyInfo &key)
{
    // Both messages name the server this way, for example example.org:22 for port 22.
    return safeLine(key.address) + u':' + QString::number(key.port);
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
    // Reached for every status but Changed, so a new status value would get this first-connection
    // text unless it is handled above.
    return QStringLiteral("首次连接 %1，尚未记录它的主机密钥。请核对下面的指纹与服务器的一致后再接受。")
        .arg(endpoint(key));
}

HostKeyDialog::HostKeyDialog(const SshHostKeyInfo &key, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hostKeyDialog"));
    const bool changed = key.status == SshHostKeyInfo::Status::Changed;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_title = new QLabel(titleFor(key), this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    // Host names, key types and fingerprints come from the server or the user: plain text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    // Relative to the inherited font: 12 points become 15.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    // Only the warning is red; a first connection keeps the style's normal text colour.
    if (changed)
        m_title->setStyleSheet(QStringLiteral("color: #E5484D;"));
    layout->addWidget(m_title);

    m_message = new QLabel(messageFor(key), this);
    m_message->setObjectName(QStringLiteral("hostKeyMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);

    m_keyType = new QLabel(QStringLiteral("密钥类型：") + key.keyType, this);
    m_keyType->setObjectName(QStringLiteral("hostKeyType"));
    m_keyType->setTextFormat(Qt::PlainText);
    m_keyType->setWordWrap(true);
    layout->addWidget(m_keyType);
    // addFingerprint appends to the layout as it is called, so the order of calls is the order on
    // screen: the server's present key stands above the recorded one.
    m_fingerprint = addFingerprint(changed ? QStringLiteral("服务器现在的 SHA-256 指纹：") : QStringLiteral("SHA-256 指纹："),
                                   key.fingerprint);
    m_fingerprint->setObjectName(QStringLiteral("hostKeyFingerprint"));
    if (changed) {
        // The recorded type goes in brackets, as in "之前记录的指纹（ssh-rsa）："; when it is empty the
        // brackets go too and the caption reads "之前记录的指纹：".
        const QString type = key.storedKeyType.isEmpty() ? QString() : QStringLiteral("（%1）").arg(key.storedKeyType);
        m_storedFingerprint = addFingerprint(QStringLiteral("之前记录的指纹") + type + u'：', key.storedFingerprint);
        m_storedFingerprint->setObjectName(QStringLiteral("hostKeyStoredFingerprint"));
    }

    layout->addSpacing(4);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_reject = new QPushButton(QStringLiteral("取消"), this);
    m_reject->setObjectName(QStringLiteral("rejectButton"));
    buttons->addWidget(m_reject);
    m_accept = new QPushButton(changed ? QStringLiteral("接受新密钥") : QStringLiteral("接受"), this);
    m_accept->setObjectName(QStringLiteral("acceptButton"));
    buttons->addWidget(m_accept);
    if (changed) {
        // A changed key is refused by default, so Enter never accepts it by habit, and
        // accepting it looks like what it is.
        m_reject->setDefault(true);
        // A dynamic property that a style sheet can select on; it does not change what a click
        // does.
        m_accept->setProperty("danger", true);
    } else {
        m_accept->setDefault(true);
    }
    layout->addLayout(buttons);

    // Neither signal carries data: which one fires is the whole answer.
    connect(m_accept, &QPushButton::clicked, this, &HostKeyDialog::accepted);
    connect(m_reject, &QPushButton::clicked, this, &HostKeyDialog::rejected);
}

// Adds a caption with its fingerprint below as one block at the end of the dialog's layout, and
// returns the text widget so the caller can name and keep it. Both widgets are children of this
// dialog and are freed with it.
WrappedText *HostKeyDialog::addFingerprint(const QString &caption, const QString &fingerprint)
{
    auto *label = new QLabel(caption, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto *text = new WrappedText(fingerprint, this);
    // Monospaced, so look-alike characters can be told apart; the application's style
    // sheet sets one family for everything, so the family is given the same way.
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // Appended to the existing sheet, because setStyleSheet replaces the whole of it and would
    // drop rules the widget already has.
    text->setStyleSheet(text->styleSheet() + QStringLiteral(" QTextEdit { font-family: \"%1\"; }").arg(fixed));
    // The caption stays close to its fingerprint.
    auto *pair = new QVBoxLayout;
    // 2 pixels within the pair against the 10 between the rows of the outer layout.
    pair->setSpacing(2);
    pair->addWidget(label);
    pair->addWidget(text);
    // Relies on the constructor having installed a QVBoxLayout before the first call; with another
    // layout type the cast would give null.
    qobject_cast<QVBoxLayout *>(layout())->addLayout(pair);
    return text;
}

} // namespace tavrix
