#include "HttpTransport.h"

#include "core/common/util/ReplyGuard.h"
#include "platform/common/ScopeExit.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>

#include <functional>

namespace tavrix {

Result<ReplyBody> ReplyBody::fromFile(std::shared_ptr<QTemporaryFile> file)
{
    ReplyBody body;
    const qint64 size = file ? file->size() : 0;
    if (!file || !file->flush())
        return makeError(Error::Kind::FileSystem, QStringLiteral("The received backup could not be written."));
    if (size > 0) {
        body.m_mapped = file->map(0, size);
        if (!body.m_mapped)
            return makeError(Error::Kind::FileSystem,
                             QStringLiteral("The received backup could not be read back: %1").arg(file->errorString()));
    }
    body.m_mappedSize = size;
    body.m_file = std::move(file);
    return body;
}

QByteArrayView ReplyBody::bytes() const
{
    if (m_file)
        return QByteArrayView(reinterpret_cast<const char *>(m_mapped), m_mappedSize);
    return QByteArrayView(m_bytes);
}

QCoro::Task<Result<ReplyBody>> HttpTransport::send(OutgoingRequest outgoing)
{
    using Method = OutgoingRequest::Method;
    const TransferLimits limits = m_limits;
    const bool backup = outgoing.purpose == TransferPurpose::Backup;
    const qint64 maxBytes = backup ? limits.maxBackupBytes : limits.maxReplyBytes;
    const QUrl url = outgoing.url;
    const QString where = url.host() + url.path();
    if (!isSafeServerAddress(url))
        co_return makeError(Error::Kind::Usage,
                            QStringLiteral("Not an https address, nor http to this machine: %1").arg(where));
    // A snapshot the server could never give back whole is not sent.
    if (backup && outgoing.jsonBody && outgoing.jsonBody->size() > limits.maxBackupBytes)
        co_return makeError(Error::Kind::Usage, QStringLiteral("The upload of %1 bytes is larger than a backup may be (%2 bytes).")
                                                    .arg(outgoing.jsonBody->size())
                                                    .arg(limits.maxBackupBytes));

    QNetworkRequest request(url);
    ReplyGuard::prepare(request);
    if (!outgoing.token.isEmpty())
        request.setRawHeader("itoken", outgoing.token);
    QNetworkReply *raw = nullptr;
    if (outgoing.method == Method::PostForm) {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &[name, value] : std::as_const(outgoing.form)) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
            part.setBody(value.toUtf8());
            multipart->append(part);
        }
        raw = m_client.post(request, multipart);
        multipart->setParent(raw);
    } else if (outgoing.method == Method::Post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        raw = m_client.post(request, outgoing.jsonBody ? *outgoing.jsonBody : QByteArray());
    } else {
        raw = m_client.get(request);
    }
    // The request's body is Qt's to send now; this frame need not hold a second copy.
    outgoing.jsonBody.reset();
    const QPointer<QNetworkReply> reply(raw);
    const ScopeExit release([reply] {
        if (reply)
            reply->deleteLater();
    });
    ReplyGuard::Bounds bounds;
    bounds.maxBytes = maxBytes;
    bounds.hops = outgoing.toBase ? ReplyGuard::Hops::SameOrigin : ReplyGuard::Hops::NoLessSafe;
    bounds.addressRule = &isSafeServerAddress;
    const QPointer<ReplyGuard> guard(ReplyGuard::attach(raw, std::move(bounds)));

    // The connection has a short timeout of its own; past it, the whole exchange of a
    // call has the deadline, and a backup transfer the stall time-out.
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the limit is 5 s, not 4.75.
    connectTimer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    QObject::connect(&connectTimer, &QTimer::timeout, raw, [&timedOut, reply] {
        timedOut = true;
        if (reply)
            reply->abort();
    });
    for (auto signal : {&QNetworkReply::requestSent, &QNetworkReply::encrypted, &QNetworkReply::metaDataChanged})
        QObject::connect(raw, signal, &connectTimer, &QTimer::stop);
    // An upload's bytes leave only over a connection that stands.
    QObject::connect(raw, &QNetworkReply::uploadProgress, &connectTimer, [&connectTimer](qint64 sent, qint64) {
        if (sent > 0)
            connectTimer.stop();
    });
    connectTimer.start(ConnectTimeoutMs);

    QTimer boundTimer;
    boundTimer.setSingleShot(true);
    boundTimer.setTimerType(Qt::PreciseTimer);
    bool pastBound = false;
    QObject::connect(&boundTimer, &QTimer::timeout, raw, [&pastBound, reply] {
        pastBound = true;
        if (reply)
            reply->abort();
    });
    const std::chrono::milliseconds bound = backup ? limits.stallTimeout : limits.deadline;
    if (backup) {
        // Any byte moved, either way, starts the stall time anew.
        const std::function<void()> moved = [&boundTimer, bound] { boundTimer.start(bound); };
        QObject::connect(raw, &QNetworkReply::uploadProgress, &boundTimer, moved);
        QObject::connect(raw, &QNetworkReply::downloadProgress, &boundTimer, moved);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, &boundTimer, moved);
    }
    boundTimer.start(bound);

    // The body is taken as it comes; Qt holds no more than the guard's read buffer for
    // us. A backup past spillBytes goes on in a private temporary file.
    QByteArray bytes;
    std::shared_ptr<QTemporaryFile> file;
    qint64 taken = 0;
    bool writeFailed = false;
    const qint64 spillBytes = limits.spillBytes;
    const std::function<void()> take = [&bytes, &file, &taken, &writeFailed, backup, spillBytes, reply, guard] {
        // An aborted reply is closed; what it held is no longer wanted.
        if (!reply || !guard || writeFailed || !reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        taken += chunk.size();
        if (!guard->admit(taken))
            return;
        if (!file) {
            bytes += chunk;
            if (!backup || bytes.size() <= spillBytes)
                return;
            file = std::make_shared<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("tavrix-backup-XXXXXX")));
            // Owner-only (QTemporaryFile's own mode), made exclusively under a new name.
            if (!file->open() || file->write(bytes) != bytes.size()) {
                writeFailed = true;
                reply->abort();
            }
            bytes = QByteArray();
            return;
        }
        if (file->write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    };
    const QMetaObject::Connection onBytes = QObject::connect(raw, &QNetworkReply::readyRead, raw, take);
    // The reply goes later than this frame, whose locals the handlers write.
    const ScopeExit unhook([onBytes, reply, &connectTimer, &boundTimer] {
        QObject::disconnect(onBytes);
        if (reply) {
            QObject::disconnect(reply, nullptr, &connectTimer, nullptr);
            QObject::disconnect(reply, nullptr, &boundTimer, nullptr);
        }
    });

    co_await qCoro(raw).waitForFinished();
    connectTimer.stop();
    boundTimer.stop();
    if (!reply)
        co_return makeError(Error::Kind::Cancelled, QStringLiteral("The request was dropped."));
    take(); // what came with the end

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (guard && guard->redirectRefused())
        co_return makeError(Error::Kind::Remote, QStringLiteral("The reply from %1 redirects to %2, which is not followed.")
                                                     .arg(where, guard->refusedAddress().toString(QUrl::RemoveUserInfo)));
    if (timedOut)
        co_return makeError(Error::Kind::Network, QStringLiteral("No connection to %1 within 5 s.").arg(url.host()));
    if (guard && guard->tooLarge())
        co_return makeError(Error::Kind::Remote, QStringLiteral("The reply from %1 is larger than %2 bytes; dropped.")
                                                     .arg(where)
                                                     .arg(maxBytes));
    if (writeFailed)
        co_return makeError(Error::Kind::FileSystem, QStringLiteral("The reply from %1 could not be written to a temporary file.")
                                                         .arg(where));
    if (pastBound)
        co_return makeError(Error::Kind::Network,
                            backup ? QStringLiteral("The transfer with %1 stalled for %2 ms.").arg(where).arg(bound.count())
                                   : QStringLiteral("No complete reply from %1 within %2 ms.").arg(where).arg(bound.count()));
    if (status != 0 && (status < 200 || status > 299))
        co_return makeError(Error::Kind::Remote, QStringLiteral("HTTP status %1 from %2.").arg(status).arg(where));
    if (reply->error() != QNetworkReply::NoError)
        co_return makeError(Error::Kind::Network, QStringLiteral("%1: %2").arg(where, reply->errorString()));
    if (file)
        co_return ReplyBody::fromFile(file);
    co_return ReplyBody(bytes);
}

} // namespace tavrix
