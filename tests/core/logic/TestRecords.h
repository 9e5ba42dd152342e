#pragma once

#include "core/model/CertificateModel.h"
#include "core/model/GroupModel.h"
#include "core/model/HostModel.h"
#include "core/model/command/CommandGroupModel.h"
#include "core/model/command/CommandModel.h"
#include "core/model/note/NoteGroupModel.h"
#include "core/model/note/NoteModel.h"
#include "core/model/tunnel/ForwardModel.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace tavrix::test {

inline std::shared_ptr<HostModel> makeHost(const QString &id, const QString &name = QStringLiteral("host"),
                                           const QString &address = QStringLiteral("10.0.0.1"),
                                           const QString &groupId = QStringLiteral("default"),
                                           std::optional<qint64> order = std::nullopt,
                                           std::optional<QString> remark = std::nullopt)
{
    auto h = std::make_shared<HostModel>();
    h->id = id;
    h->name = name;
    h->ipAddress = address;
    h->port = 22;
    h->groupId = groupId;
    h->username = QStringLiteral("root");
    h->encoding = QStringLiteral("utf-8");
    h->order = order;
    h->remark = std::move(remark);
    return h;
}

inline std::shared_ptr<GroupModel> makeGroup(const QString &id, const QString &name = QStringLiteral("group"))
{
    auto g = std::make_shared<GroupModel>();
    g->id = id;
    g->name = name;
    g->color = QStringLiteral("FF55A9D3");
    return g;
}

inline std::shared_ptr<CertificateModel> makeCertificate(const QString &id)
{
    auto c = std::make_shared<CertificateModel>();
    c->id = id;
    c->name = QStringLiteral("key");
    c->privateKey = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
    c->length = c->privateKey.size();
    return c;
}

inline std::shared_ptr<CommandModel> makeCommand(const QString &id, const QString &groupId = QStringLiteral("0"),
                                                 const QString &name = QStringLiteral("list"))
{
    auto c = std::make_shared<CommandModel>();
    c->id = id;
    c->name = name;
    c->code = QStringLiteral("ls -la");
    c->codeParams = QList<CommandParameter>();
    c->groupId = groupId;
    c->createTime = QStringLiteral("2024-01-02 03:04:05");
    return c;
}

inline std::shared_ptr<CommandGroupModel> makeFolder(const QString &id, const QString &name = QStringLiteral("folder"))
{
    auto f = std::make_shared<CommandGroupModel>();
    f->id = id;
    f->name = name;
    f->createTime = QStringLiteral("2024-01-02 03:04:05");
    return f;
}

inline QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute));
}

inline std::shared_ptr<NoteModel> makeNote(const QString &id, const QString &title = QStringLiteral("note"),
                                           const QString &plainText = QString(),
                                           const QString &groupId = QStringLiteral("g1"),
                                           const QDateTime &updatedAt = at(10))
{
    auto n = std::make_shared<NoteModel>();
    n->id = id;
    n->title = title;
    n->content = plainText;
    n->plainText = plainText;
    n->groupId = groupId;
    n->createdAt = at(9);
    n->updatedAt = updatedAt;
    return n;
}

inline std::shared_ptr<NoteGroupModel> makeNoteGroup(const QString &id, const QString &name = QStringLiteral("notes"))
{
    auto g = std::make_shared<NoteGroupModel>();
    g->id = id;
    g->name = name;
    g->createdAt = at(9);
    g->updatedAt = at(9);
    return g;
}

inline std::shared_ptr<ForwardModel> makeForward(const QString &uuid, const QString &hostId,
                                                 const QString &localPort = QStringLiteral("8080"))
{
    auto f = std::make_shared<ForwardModel>();
    f->uuid = uuid;
    f->hostUUID = hostId;
    f->type = QString::fromLatin1(ForwardModel::LocalType);
    f->localIP = QStringLiteral("127.0.0.1");
    f->localPort = localPort;
    f->remoteHost = QStringLiteral("127.0.0.1");
    f->remotePort = QStringLiteral("80");
    return f;
}

} // namespace tavrix::test
