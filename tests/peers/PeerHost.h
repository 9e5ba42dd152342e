#pragma once

#include "core/model/HostModel.h"
#include "peers/SshdPeer.h"

#include <QUuid>

#include <memory>

namespace tavrix::test {

// A host record (not stored yet) of the peer's test account, with its password, as a
// user would enter it.
inline std::shared_ptr<HostModel> peerHost(const SshdPeer &peer, const QString &name = QStringLiteral("peer"),
                                           const QString &encoding = QStringLiteral("utf-8"))
{
    auto host = std::make_shared<HostModel>();
    host->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    host->name = name;
    host->ipAddress = peer.host();
    host->port = peer.port();
    host->username = SshdPeer::user();
    host->password = SshdPeer::password();
    host->encoding = encoding;
    return host;
}

} // namespace tavrix::test
