#include "PrivateKeyCheck.h"

#include "platform/ssh/io/SshPrivateKey.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace tavrix {

namespace private_key_check {

const QString OpenSshLabel = QStringLiteral("OPENSSH PRIVATE KEY");
const QString RsaLabel = QStringLiteral("RSA PRIVATE KEY");

bool looksLikePublicKey(const QString &text)
{
    static const QRegularExpression openSshPublic(QStringLiteral("^(ssh-[a-z0-9-]+|ecdsa-sha2-[a-z0-9-]+|sk-[a-z0-9@.-]+) "));
    return openSshPublic.match(text).hasMatch() || text.contains(QLatin1String("-----BEGIN PUBLIC KEY-----"))
        || text.contains(QLatin1String("-----BEGIN RSA PUBLIC KEY-----"))
        || text.contains(QLatin1String("---- BEGIN SSH2 PUBLIC KEY ----"));
}

// The text of the line that holds position `at`.
QString lineAt(const QString &text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
        ++end;
    return text.mid(at, end - at).trimmed();
}

// What importing the keys finds, on a worker thread.
std::optional<QString> readKeys(const QList<QByteArray> &keys, const std::optional<QString> &phrase)
{
    for (const QByteArray &block : keys) {
        const Result<SshPrivateKey::KeyHandle> key = SshPrivateKey::import(block, phrase);
        if (!key) {
            return SshPrivateKey::isEncrypted(block) ? QStringLiteral("私钥密码不正确")
                                                     : QStringLiteral("私钥内容已损坏，无法读取");
        }
    }
    return std::nullopt;
}

} // namespace private_key_check

std::optional<QString> PrivateKeyCheck::shapeProblem(const QString &keyText)
{
    using namespace private_key_check;
    const QString text = keyText.trimmed();
    if (text.isEmpty())
        return QStringLiteral("请粘贴私钥内容");
    if (looksLikePublicKey(text))
        return QStringLiteral("这是公钥，请粘贴私钥：私钥文件以 -----BEGIN 开头，通常是不带 .pub 的那个文件");
    const qsizetype begin = text.indexOf(QLatin1String("-----BEGIN "));
    if (begin < 0) {
        return QStringLiteral("私钥内容无法识别：应以 -----BEGIN OPENSSH PRIVATE KEY----- 或 "
                              "-----BEGIN RSA PRIVATE KEY----- 开头");
    }
    const QString beginLine = lineAt(text, begin);
    static const QRegularExpression wholeLine(QStringLiteral("^-----BEGIN ([A-Z0-9 ]{1,40})-----$"));
    static const QRegularExpression lineStart(QStringLiteral("^-----BEGIN ([A-Z0-9 ]{1,40})-----"));
    const QRegularExpressionMatch whole = wholeLine.match(beginLine);
    if (!whole.hasMatch()) {
        // The first line goes on after its closing dashes: the paste joined the lines.
        if (lineStart.match(beginLine).hasMatch())
            return QStringLiteral("私钥的换行丢失了：请按密钥文件的原样粘贴，保留每一行的换行");
        return QStringLiteral("私钥内容无法识别：第一行应是 -----BEGIN OPENSSH PRIVATE KEY----- 或 "
                              "-----BEGIN RSA PRIVATE KEY-----");
    }
    const QString label = whole.captured(1);
    if (label != OpenSshLabel && label != RsaLabel) {
        return QStringLiteral("不支持这种私钥（%1），请使用 OpenSSH 格式或 RSA 格式的私钥；"
                              "可用 ssh-keygen -p -f 私钥文件 把它转成 OpenSSH 格式")
            .arg(label);
    }
    if (!text.contains(QStringLiteral("-----END ") + label + QStringLiteral("-----")))
        return QStringLiteral("私钥内容不完整：缺少最后一行 -----END %1-----").arg(label);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> PrivateKeyCheck::problemWith(QString keyText, std::optional<QString> passPhrase)
{
    if (std::optional<QString> shape = shapeProblem(keyText))
        co_return shape;
    const Result<QList<QByteArray>> blocks = SshPrivateKey::splitPem(keyText);
    if (!blocks)
        co_return QStringLiteral("私钥内容无法解析，请按密钥文件的原样粘贴");
    // The pass phrase as a connection passes it: trimmed, none when empty.
    std::optional<QString> phrase;
    if (passPhrase && !passPhrase->trimmed().isEmpty())
        phrase = passPhrase->trimmed();
    for (const QByteArray &block : blocks.value()) {
        if (SshPrivateKey::isEncrypted(block) && !phrase)
            co_return QStringLiteral("私钥已加密，请填写私钥密码");
    }
    const QList<QByteArray> keys = blocks.value();
    // Reading an encrypted OpenSSH key runs bcrypt for a good part of a second: not on the
    // thread that draws the window.
    QFuture<std::optional<QString>> reading = QtConcurrent::run(&private_key_check::readKeys, keys, phrase);
    std::optional<QString> problem = co_await reading;
    co_return problem;
}

} // namespace tavrix
