#include "ConfigsLogic.h"

#include "core/common/util/FileUtil.h"
#include "core/common/util/ReplyGuard.h"
#include "core/common/util/Toast.h"
#include "core/logic/active_status/ActiveStatusServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/common/ScopeExit.h"
#include "platform/common/OwnerOnly.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace tavrix {

namespace {

ConfigsLogic::ServerCalls &configsServerCalls()
{
    static ConfigsLogic::ServerCalls calls;
    return calls;
}

ConfigsLogic::OfferHandler &configsOfferHandler()
{
    static ConfigsLogic::OfferHandler handler;
    return handler;
}

// Starts a task that nobody waits for.
void runConfigsTaskDetached(QCoro::Task<void> task)
{
    QCoro::connect(std::move(task), QCoreApplication::instance(), [] {});
}

} // namespace

void ConfigsLogic::setServerCalls(ServerCalls calls)
{
    configsServerCalls() = std::move(calls);
}

void ConfigsLogic::setOfferHandler(OfferHandler handler)
{
    configsOfferHandler() = std::move(handler);
}

ConfigsLogic::ConfigsLogic()
    : state(std::make_shared<ConfigsState>())
    , activeStatusState([] {
        return ServiceContainer::instance().ensure<ActiveStatusServiceLogic>()->state;
    }())
    , m_activeStatusLogic(ServiceContainer::instance().ensure<ActiveStatusServiceLogic>())
    , m_downloadService(std::make_unique<QNetworkAccessManager>())
    , m_listsTimer(std::make_unique<QTimer>())
{
    m_listsTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the lists are asked for no sooner than 3 s.
    m_listsTimer->setTimerType(Qt::PreciseTimer);
    m_listsTimer->setInterval(ListsDelayMs);
    QObject::connect(m_listsTimer.get(), &QTimer::timeout, m_listsTimer.get(), [this] {
        runConfigsTaskDetached(getQRCodes());
        runConfigsTaskDetached(getFriendsLogo());
    });
}

ConfigsLogic::~ConfigsLogic() = default;

void ConfigsLogic::onInit()
{
    m_listsTimer->start();
}

QCoro::Task<void> ConfigsLogic::getQRCodes()
{
    co_await fetchList(&ServerCalls::getGroupQrcode, true);
}

QCoro::Task<void> ConfigsLogic::getFriendsLogo()
{
    co_await fetchList(&ServerCalls::getFriendsLogo, false);
}

QCoro::Task<void> ConfigsLogic::fetchList(ServerCall ServerCalls::*which, bool qrCodes)
{
    const ServerCall call = configsServerCalls().*which;
    if (!call)
        co_return;
    auto asking = call();
    const std::optional<QJsonValue> data = co_await std::move(asking);
    if (!data || !data->isArray())
        co_return;
    // One bad entry keeps the whole list: a half list would pass for the server's.
    const QJsonArray entries = data->toArray();
    const std::shared_ptr<ConfigsState> target = state;
    if (qrCodes) {
        QList<QRCodeModel> list;
        for (const QJsonValue &entry : entries) {
            Result<QRCodeModel> read = QRCodeModel::fromJson(entry.toObject());
            if (!read.ok() || !entry.isObject()) {
                qWarning().noquote() << "QR-code list ignored:" << (read.ok() ? QString() : read.error().message);
                co_return;
            }
            list.append(std::move(read).value());
        }
        target->qrCodes.set(std::move(list));
    } else {
        QList<Friend> list;
        for (const QJsonValue &entry : entries) {
            Result<Friend> read = Friend::fromJson(entry.toObject());
            if (!read.ok() || !entry.isObject()) {
                qWarning().noquote() << "Partner list ignored:" << (read.ok() ? QString() : read.error().message);
                co_return;
            }
            list.append(std::move(read).value());
        }
        target->friends.set(std::move(list));
    }
}

QCoro::Task<qint64> ConfigsLogic::skippedVersion()
{
    // At start-up the status record may still be loading: a skipped release must not be
    // offered because the check came first.
    if (!activeStatusState->activeStatus.value()) {
        auto loading = m_activeStatusLogic->initBox();
        const Result<void> loaded = co_await std::move(loading);
        if (!loaded)
            qWarning().noquote() << "The status record could not be read:" << loaded.error().message;
    }
    const auto record = activeStatusState->activeStatus.value();
    co_return record && record->skipVersion ? *record->skipVersion : 0;
}

QCoro::Task<void> ConfigsLogic::checkUpdate(bool manual)
{
    ++m_checkUpdateCalls;
    const ServerCall call = configsServerCalls().getNewVersion;
    if (!call)
        co_return;
    auto asking = call();
    const std::optional<QJsonValue> data = co_await std::move(asking);
    if (!data)
        co_return;
    const QJsonObject release = data->toObject();
    const qint64 versNum = release.value(QLatin1String("versNum")).toInteger();
    if (versNum <= BuildVersion) {
        if (manual)
            showToastFlat(QStringLiteral("检查更新成功"), QStringLiteral("当前已是最新版本"), ToastKind::Success);
        co_return;
    }
    auto reading = skippedVersion();
    const qint64 skipped = co_await std::move(reading);
    if (versNum == skipped) {
        qInfo().noquote() << QStringLiteral("跳过版本 ") + QString::number(versNum) + QStringLiteral(" 不进行更新");
        co_return;
    }

    OnError onError = [manual](const Error &failure) {
        qWarning().noquote() << QStringLiteral("下载失败: ") + failure.message;
        if (manual)
            showToastFlat(QStringLiteral("检查更新失败"), QStringLiteral("因网络原因下载新版本失败，请稍后重试"),
                          ToastKind::Warning);
    };
    OnProgress onProgress = [](qint64 received, qint64 total) {
        if (total <= 0)
            return; // the size is not known: no share to print
        const double percent = double(received) / double(total) * 100.0;
        qInfo().noquote() << QStringLiteral("下载进度: ") + QString::number(percent, 'f', 0) + QStringLiteral("%");
    };
    OnDone onDone = [release, versNum](const QString &path) {
        qInfo().noquote() << QStringLiteral("下载成功: 文件保存在 ") + path;
        const QJsonValue note = release.value(QLatin1String("note"));
        const QJsonValue createAt = release.value(QLatin1String("createAt"));
        if (!note.isString() || !createAt.isString())
            return;
        if (const OfferHandler &show = configsOfferHandler())
            show(UpdateOffer{path, versNum, note.toString()});
    };
    const QString downUrl = release.value(QLatin1String("downUrl")).toString();
    auto downloading = downloadFile(downUrl, std::move(onError), std::move(onProgress), std::move(onDone));
    co_await std::move(downloading);
}

QString ConfigsLogic::downloadFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Tavrix_update"));
}

std::optional<QString> ConfigsLogic::downloadTarget(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    // An installer over plain http could be swapped on the way: only from this machine.
    if (!isSafeServerAddress(address))
        return std::nullopt;
    // The last segment of the path alone (a query or fragment is no part of the name),
    // reduced to characters that mean nothing to a file manager, a shell or the screen:
    // the name is shown to the user, who may open the file.
    QString name;
    for (const QChar c : address.fileName(QUrl::FullyDecoded)) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                        || u == u'.' || u == u'_' || u == u'+' || u == u'-';
        name += plain ? c : QChar(u'_');
    }
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    name.truncate(100);
    if (name.isEmpty())
        name = QStringLiteral("Tavrix-update");
    return QDir(downloadFolder()).filePath(name);
}

QCoro::Task<void> ConfigsLogic::downloadFile(QString url, OnError onError, OnProgress onProgress, OnDone onDone)
{
    const std::function<void(Error::Kind, const QString &)> fail = [&onError](Error::Kind kind, const QString &message) {
        if (onError)
            onError(makeError(kind, message));
    };
    // A "file:" or other address would have the client copy a local file.
    const std::optional<QString> target = downloadTarget(url);
    if (!target) {
        fail(Error::Kind::Usage, QStringLiteral("Not an https address (nor http to this machine): ") + url);
        co_return;
    }
    const QUrl address(url, QUrl::StrictMode);
    QNetworkRequest request(address);
    // Every redirect hop must pass the rule the address passed, and never lead from https
    // to http.
    ReplyGuard::prepare(request);
    request.setTransferTimeout(StallTimeoutMs);
    const std::function<ReplyGuard::Bounds(qint64)> boundsOf = [](qint64 maxBytes) {
        ReplyGuard::Bounds bounds;
        bounds.maxBytes = maxBytes;
        bounds.hops = ReplyGuard::Hops::NoLessSafe;
        bounds.addressRule = &isSafeServerAddress;
        return bounds;
    };

    const std::function<int(QNetworkReply *)> statusOf = [](QNetworkReply *reply) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() ? status.toInt() : 0;
    };

    // The most the body may be: what the server declared, else the ceiling.
    qint64 allowed = m_downloadCeiling;
    const std::function<std::optional<qint64>(QNetworkReply *)> declaredBy = [](QNetworkReply *reply) -> std::optional<qint64> {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return std::nullopt;
        return length.toLongLong();
    };
    {
        QNetworkReply *head = m_downloadService->head(request);
        const ScopeExit release([head] { head->deleteLater(); });
        const QPointer<ReplyGuard> headGuard(ReplyGuard::attach(head, boundsOf(allowed)));
        co_await qCoro(head).waitForFinished();
        const int status = statusOf(head);
        if (headGuard && headGuard->redirectRefused()) {
            fail(Error::Kind::Remote, QStringLiteral("The download redirects to %1, which is not followed.")
                                          .arg(headGuard->refusedAddress().toString(QUrl::RemoveUserInfo)));
            co_return;
        }
        if (head->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            fail(Error::Kind::Network, head->errorString());
            co_return;
        }
        if (const std::optional<qint64> declared = declaredBy(head); declared && *declared >= 0)
            allowed = std::min(allowed, *declared);
    }

    // Our own folder, never one somebody else made or linked there.
    const QString folder = downloadFolder();
    if (QFileInfo(folder).isSymLink() || !OwnerOnly::makePrivateFolder(folder)) {
        fail(Error::Kind::FileSystem, QStringLiteral("The download folder cannot be made private: ") + folder);
        co_return;
    }
    // Never written through a link someone else placed under that name.
    if (QFileInfo(*target).isSymLink()) {
        fail(Error::Kind::FileSystem, QStringLiteral("The download target is a symbolic link: ") + *target);
        co_return;
    }
    // Written beside the target and renamed over it when whole, so a download running
    // at the same time, or one that breaks off, never leaves a mixed or cut file.
    QSaveFile file(*target);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(Error::Kind::FileSystem, file.errorString());
        co_return;
    }
    QNetworkReply *get = m_downloadService->get(request);
    const QPointer<QNetworkReply> guarded(get);
    // Qt reads no further than the guard's buffer until the handler below takes the bytes.
    const QPointer<ReplyGuard> getGuard(ReplyGuard::attach(get, boundsOf(allowed)));
    const ScopeExit release([guarded] {
        if (guarded)
            guarded->deleteLater();
    });
    bool writeFailed = false;
    bool tooLarge = false;
    qint64 written = 0;
    const std::function<void()> take = [get, &file, &writeFailed, &tooLarge, &written, &allowed, declaredBy] {
        if (tooLarge)
            return;
        if (const std::optional<qint64> declared = declaredBy(get); declared && *declared > allowed) {
            tooLarge = true;
            get->abort();
            return;
        }
        const QByteArray bytes = get->readAll();
        written += bytes.size();
        if (written > allowed) {
            tooLarge = true;
            get->abort();
            return;
        }
        if (!writeFailed && file.write(bytes) != bytes.size())
            writeFailed = true;
    };
    const QMetaObject::Connection onHeaders = QObject::connect(get, &QNetworkReply::metaDataChanged, get, take);
    const QMetaObject::Connection onBytes = QObject::connect(get, &QNetworkReply::readyRead, get, take);
    // The reply goes later than this frame, whose locals the handler writes.
    const ScopeExit unhook([onHeaders, onBytes] {
        QObject::disconnect(onHeaders);
        QObject::disconnect(onBytes);
    });
    if (onProgress)
        QObject::connect(get, &QNetworkReply::downloadProgress, get, onProgress);
    co_await qCoro(get).waitForFinished();
    if (!guarded) {
        fail(Error::Kind::Cancelled, QStringLiteral("The download was dropped."));
        co_return;
    }
    take(); // what came with the end
    if (getGuard && getGuard->redirectRefused()) {
        file.cancelWriting();
        fail(Error::Kind::Remote, QStringLiteral("The download redirects to %1, which is not followed.")
                                      .arg(getGuard->refusedAddress().toString(QUrl::RemoveUserInfo)));
        co_return;
    }
    if (tooLarge || (getGuard && getGuard->tooLarge())) {
        file.cancelWriting();
        fail(Error::Kind::Remote, QStringLiteral("The download is larger than %1 bytes; stopped.").arg(allowed));
        co_return;
    }
    const int status = statusOf(get);
    if (get->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        file.cancelWriting();
        fail(Error::Kind::Network, get->errorString());
        co_return;
    }
    if (writeFailed || !file.commit()) {
        fail(Error::Kind::FileSystem, file.errorString());
        co_return;
    }
    if (onDone)
        onDone(*target);
}

} // namespace tavrix
