#pragma once

#include "platform/common/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QTemporaryFile;

namespace tavrix {

// What a transfer is for; it decides the bounds the transfer is held to.
enum class TransferPurpose {
    // A call of the account server with a small JSON reply: a cap of a few MiB and a
    // deadline for the whole exchange.
    Call,
    // The backup list, a snapshot's download and a snapshot's upload: a cap that fits the
    // largest snapshot, and a stall time-out (no byte moved for a while) in place of the
    // deadline, so a large backup on a slow line is never cut off while it moves.
    Backup,
};

// What one reply may cost. Past a bound the transfer is aborted and the request fails as
// one that got no reply: a server cannot grow this program's memory, nor hold a request
// open, for as long as it likes.
struct TransferLimits {
    // The reply body of a call, as sent (every reply of the account server is JSON).
    qint64 maxReplyBytes = 4 * 1024 * 1024;
    // From sending a call to the last byte of its reply, beside the connection's own timeout.
    std::chrono::milliseconds deadline{30000};
    // A backup reply, and a backup upload. A snapshot holds every record of the store
    // (every note twice: its text and its plain copy), Base64 adds a third and the reply
    // envelope a little: 1 GiB takes a store of about 700 MiB of record text, more than
    // the record store itself holds in memory with room. An upload past it is refused
    // before it is sent, as it could never be restored.
    qint64 maxBackupBytes = qint64(1024) * 1024 * 1024;
    // A backup transfer whose bytes (either way) stop moving for this long ends.
    std::chrono::milliseconds stallTimeout{60000};
    // A backup reply larger than this goes to a private temporary file, not into memory.
    qint64 spillBytes = 1024 * 1024;
};

// The body of a reply: in memory, or mapped from the private temporary file it was
// written to. Copies share it; the file goes with the last copy.
class ReplyBody {
public:
    ReplyBody() = default;
    explicit ReplyBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }
    // Maps the whole of a written file; fails when it cannot be mapped.
    static Result<ReplyBody> fromFile(std::shared_ptr<QTemporaryFile> file);

    // Valid as long as this body (or a copy) lives.
    QByteArrayView bytes() const;
    qint64 size() const { return bytes().size(); }
    bool inFile() const { return m_file != nullptr; }

private:
    QByteArray m_bytes;
    std::shared_ptr<QTemporaryFile> m_file;
    const uchar *m_mapped = nullptr;
    qint64 m_mappedSize = 0;
};

// One request as the transport sends it.
struct OutgoingRequest {
    enum class Method { Get,
                        Post,
                        PostForm };
    Method method = Method::Get;
    QUrl url;
    // Sent as "itoken" when not empty; redirects then stay on the first address's origin.
    QByteArray token;
    // Sent to the account server's own address: redirects stay on its origin (the token
    // goes with a hop). Any other request may be redirected to a safe address (below),
    // never from https down to http.
    bool toBase = false;
    // The JSON text of a POST (none: an empty body).
    std::optional<QByteArray> jsonBody;
    // The text fields of a multipart form, in order, values sent byte for byte as typed.
    QList<QPair<QString, QString>> form;
    TransferPurpose purpose = TransferPurpose::Call;
};

// The one HTTP client of the account server: sends a request, holds its reply to the
// bounds of its purpose (ReplyGuard, the timers below) and gives the body of a 2xx
// reply, or why there is none. It knows nothing of the envelope or the account. The
// first address and every redirect hop must be safe (isSafeServerAddress: https, or plain
// http to this machine). TLS errors are never ignored.
class HttpTransport {
public:
    static constexpr int ConnectTimeoutMs = 5000;

    const TransferLimits &limits() const { return m_limits; }
    void setLimits(TransferLimits limits) { m_limits = limits; }

    QCoro::Task<Result<ReplyBody>> send(OutgoingRequest outgoing);

private:
    QNetworkAccessManager m_client;
    TransferLimits m_limits;
};

} // namespace tavrix
