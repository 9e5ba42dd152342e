/*
 * Runs the two directions of cloud sync as chains of awaited steps. An upload collects the
 * records, writes and encrypts them, posts the body and believes only the server's own success
 * flag. A restore gets the password, fetches one backup, decrypts and parses it and hands the
 * records to the merge. The first failing step ends its chain with a log entry and a snackbar, and
 * the caller gets only true or false.
 */
#include "CloudSync.h"

#include "HttpService.h"
#include "ReplyEnvelope.h"
#include "core/common/util/SyncCipher.h"
#include "core/common/util/Toast.h"

#include <QCoroFuture>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace tavrix {

// The HTTP service is kept by reference and must outlive this object; the password and the merge
// are owned.
CloudSync::CloudSync(HttpService &http, SyncPassword password, CloudMerge merge)
    : m_http(http)
    , m_password(std::move(password))
    , m_merge(std::move(merge))
{
}

QCoro::Task<void> CloudSync::autoSync()
{
    // An empty password ends the sync before any message is shown.
    auto checking = m_password.check();
    const QString pwd = co_await std::move(checking);
    if (pwd.isEmpty())
        co_return;
    showToastFlat(QStringLiteral("同步中"), QStringLiteral("数据同步中，请稍等"), ToastKind::Info);
    auto uploading = syncToServer(pwd);
    // Nothing more is shown on failure, because syncToServer has already reported it.
    const bool uploaded = co_await std::move(uploading);
    if (uploaded)
        showToastFlat(QStringLiteral("同步完成"), QStringLiteral("全部数据已同步完成"), ToastKind::Success);
}

QCoro::Task<bool> CloudSync::syncToServer(QString pwd)
{
    // Returns false so that a failing step can log, notify and leave in the single statement
    // "co_return fail(...)". The reason goes to the log; the user sees one general text.
    const std::function<bool(const QString &)> fail = [](const QString &why) {
        qCWarning(lcHttp).noquote() << QStringLiteral("Sync to server error: ") + why;
        showSnackbarFlat(QStringLiteral("错误"), QStringLiteral("未能同步数据至云端"));
        return false;
    };
    auto collecting = CloudSnapshot::collect();
    Result<SnapshotRecords> records = co_await std::move(collecting);
    if (!records)
        co_return fail(records.error().message);
    auto writing = CloudSnapshot::uploadBody(std::move(records).value(), std::move(pwd));
    Result<QByteArray> body = co_await std::move(writing);
    if (!body)
        co_return fail(body.error().message);

    HttpService &http = m_http;
    auto posting = http.postBackup(QStringLiteral("/synV2"), std::move(body).value());
    const std::optional<QJsonValue> reply = co_await std::move(posting);
    if (!reply)
        co_return fail(QStringLiteral("no reply from the account server"));
    // The server may refuse the upload (signed out, full): only its "success" says it
    // kept the backup.
    const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
    if (!envelope.success)
        co_return fail(QStringLiteral("the server refused the backup: ") + envelope.message);
    co_return true;
}

QCoro::Task<bool> CloudSync::syncFromServer(QString id)
{
    // Asked before the download, so without a password nothing is fetched.
    auto checking = m_password.check();
    const QString pwd = co_await std::move(checking);
    if (pwd.isEmpty())
        co_return false;

    const std::function<void(const QString &)> fail = [](const QString &why) {
        qCWarning(lcHttp).noquote() << QStringLiteral("Sync from server error: ") + why;
        showSnackbarFlat(QStringLiteral("错误"), QStringLiteral("未能从云端同步数据"));
    };
    // The id is one path segment whatever it holds ("/", "?", "#").
    const QString path = QStringLiteral("/synV2/one/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    // Declared outside the block so that it outlives the reply it is taken from.
    QString content;
    {
        // The reply holds the whole backup once more: it goes as soon as its content is out.
        HttpService &http = m_http;
        auto fetching = http.getBackup(path);
        std::optional<QJsonValue> reply = co_await std::move(fetching);
        if (!reply) {
            fail(QStringLiteral("no reply from the account server"));
            co_return false;
        }
        const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
        // Qt gives an empty object for a value that is none and Undefined for a missing key, so
        // the one string test below covers missing data, data of another type and missing content.
        const QJsonValue text = envelope.data.toObject().value(QLatin1String("content"));
        if (!text.isString()) {
            fail(envelope.success ? QStringLiteral("the reply holds no backup content")
                                  : QStringLiteral("the server refused the backup: ") + envelope.message);
            co_return false;
        }
        content = text.toString();
    }
    // The round count has to be the one the backup was encrypted with, hence the same setting as
    // in uploadBody.
    auto decoding = SyncCipher::decode(pwd, std::move(content), CloudSnapshot::keyIterations());
    QString plain = co_await std::move(decoding);
    if (plain.isEmpty()) {
        fail(QStringLiteral("the backup could not be decrypted"));
        co_return false;
    }
    // Bad JSON is not caught here: the fault travels inside the records, so merge first writes the
    // sections read before it and then returns the error reported below.
    QFuture<RestoredRecords> reading = QtConcurrent::run(&CloudMerge::readText, std::move(plain));
    RestoredRecords records = co_await reading;
    auto merging = m_merge.merge(std::move(records));
    const Result<void> merged = co_await std::move(merging);
    if (!merged) {
        fail(merged.error().message);
        co_return false;
    }
    showSnackbarFlat(QStringLiteral("成功"), QStringLiteral("同步成功"));
    co_return true;
}

} // namespace tavrix
