#pragma once

#include "CloudSnapshot.h"
#include "HttpTransport.h"
#include "SyncPassword.h"
#include "platform/common/Result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace tavrix {

class UserServiceLogic;
class UserState;
class UserModel;
class ConfigServiceLogic;
class HostServiceLogic;
class GroupServiceLogic;
class CertificateServiceLogic;
class CommandServiceLogic;
class NotesServiceLogic;
class NoteGroupsServiceLogic;
class ForwardServiceLogic;
class MenuLogic;
class IndexLogic;
class CloudSync;

// Optional hooks of one request. onSuccess gets the decoded body; an exception it throws
// counts as a failed request. onError gets the failure. onDone runs exactly once.
struct RequestCallbacks {
    std::function<void(const QJsonValue &body)> onSuccess;
    std::function<void(const Error &failure)> onError;
    std::function<void()> onDone;
};

// The account server's calls. Its base address is configuration: the environment
// variable TAVRIX_SERVER_URL, else "server_url" in server.ini in the data folder; with
// neither, every request ends as no reply. Plain http is taken only for a server on this
// machine (a loopback address or "localhost"); to any other host it counts as no address,
// as the password and token would travel in clear. The token header "itoken" goes only to
// that base address. A reply envelope whose "code" is the text "401" signs the user out
// (toast, stored account deleted, login page) and is then handed to its caller. Failed
// requests never throw: they give nothing. The bytes travel through HttpTransport; cloud
// sync is CloudSync's, reached through the members below.
//
// Making an instance registers the data service logics and the menu and index
// controllers in the service container (the first registered instances stay).
class HttpService : public QObject {
    Q_OBJECT
public:
    static constexpr int ConnectTimeoutMs = HttpTransport::ConnectTimeoutMs;

    using Limits = TransferLimits;
    const Limits &limits() const { return m_transport.limits(); }
    // Tests lower them to see the bounds hold in a short time.
    void setLimits(Limits limits) { m_transport.setLimits(limits); }

    // The line a screen shows when its request got nothing: no account server is set, or
    // the one set did not answer.
    static QString noServerText();
    static QString noAnswerText();
    // noServerText() without a configured server, else noAnswerText().
    QString unansweredText() const;

    explicit HttpService(QObject *parent = nullptr);
    ~HttpService() override;

    // Empty when no account server is configured.
    const QUrl &baseUrl() const { return m_baseUrl; }

    // GET of a path relative to the base address (or an absolute https address, or http
    // to this machine).
    QCoro::Task<std::optional<QJsonValue>> get(QString path, QVariantMap queryParameters = {},
                                               RequestCallbacks callbacks = {});
    // POST with `data` as JSON body, or no body when none is given.
    QCoro::Task<std::optional<QJsonValue>> postJson(QString path, std::optional<QJsonObject> data = std::nullopt,
                                                    RequestCallbacks callbacks = {});

    // The members of a JSON body in the order they are written; QJsonObject would sort them.
    using JsonFields = QList<QPair<QString, QJsonValue>>;
    // POST with the members as a JSON object body, written in the order given.
    QCoro::Task<std::optional<QJsonValue>> postJsonFields(QString path, JsonFields fields);
    // The compact JSON text of an object with these members, in this order.
    static QByteArray orderedJson(const JsonFields &fields);

    // The text fields of a multipart form, in the order they are sent.
    using FormFields = QList<QPair<QString, QString>>;
    // POST of the fields as multipart/form-data to "/user/login". Nothing after a failure,
    // which is reported to nobody.
    QCoro::Task<std::optional<QJsonValue>> postForm(FormFields fields);

    // Backups: the list, a snapshot's download and upload, held to the bounds of backups
    // (HttpTransport). The reply is decoded off the UI thread; `shape`, when given, runs
    // there too on the decoded body (the list drops what the screens never read).
    using BodyShape = std::function<QJsonValue(QJsonValue)>;
    QCoro::Task<std::optional<QJsonValue>> getBackup(QString path, BodyShape shape = {});
    // POST of a JSON text made by the caller (a snapshot's upload body).
    QCoro::Task<std::optional<QJsonValue>> postBackup(QString path, QByteArray jsonBody);

    // Cloud sync. Snapshots of the eight record kinds travel encrypted with the sync
    // password ("syn_pwd"), which never leaves this computer.

    using SyncPasswordEntries = SyncPassword::Entries;
    using SyncPasswordPrompt = SyncPassword::Prompt;
    static void setSyncPasswordPrompt(SyncPasswordPrompt prompt) { SyncPassword::setPrompt(std::move(prompt)); }
    // The PBKDF2 rounds of the snapshots uploaded and restored, SyncCipher::KeyIterations
    // unless a test lowers them: each snapshot then costs no more than a moment of CPU,
    // so the sync tests hold on a busy machine. The real count is the cipher's own test.
    static void setSnapshotKeyIterations(int iterations);

    // The sync password, asked for when none is set yet (SyncPassword::check).
    QCoro::Task<QString> checkSynPwd();
    // Asks for the password, uploads a snapshot and reports by toasts.
    QCoro::Task<void> autoSync();
    // How many uploads were asked for, in this process, on this instance.
    int autoSyncRequests() const { return m_autoSyncRequests; }
    // Builds, encrypts and posts one snapshot; true only when the server took it.
    QCoro::Task<bool> syncToServer(QString pwd);
    // Fetches, decrypts and merges one backup, then reports by a snackbar; true when it
    // was merged.
    QCoro::Task<bool> syncFromServer(QString id);
    // Merges a decrypted snapshot into the local stores (CloudMerge).
    QCoro::Task<Result<void>> updateLocalData(QJsonObject snapshot);

    using Snapshot = CloudSnapshot::Text;
    QCoro::Task<Result<Snapshot>> buildSnapshot();
    static QByteArray numberContent(const QList<qsizetype> &counts, qsizetype contentBytes)
    {
        return CloudSnapshot::numberContent(counts, contentBytes);
    }
    static qint64 sizeInKb(qsizetype bytes) { return CloudSnapshot::sizeInKb(bytes); }

    // The full address of a path: absolute http/https addresses unchanged, anything else
    // appended to the base address with a doubled "/" after the scheme made single, then
    // the query. Invalid when no base address is configured.
    QUrl addressOf(const QString &path, const QVariantMap &queryParameters = {}) const;

Q_SIGNALS:
    void autoSyncRequested();

private:
    friend HttpService &makeHttpService();
    HttpService(bool processWide, QObject *parent);

    using Method = OutgoingRequest::Method;
    // `body` is the JSON text of a POST, none for no body.
    QCoro::Task<std::optional<QJsonValue>> request(Method method, QString path, QVariantMap query,
                                                   std::optional<QByteArray> body, RequestCallbacks callbacks);
    // The transfer and the response step: the decoded body of a 2xx reply, or the failure.
    QCoro::Task<Result<QJsonValue>> transfer(Method method, QString path, QVariantMap query,
                                             std::optional<QByteArray> body, FormFields form,
                                             TransferPurpose purpose = TransferPurpose::Call, BodyShape shape = {});
    QCoro::Task<void> signOutForUnauthorised();
    std::shared_ptr<UserModel> currentUser() const;
    bool isBaseAddress(const QUrl &url) const;

    // Set before the logics are registered: their init hooks may send requests at once.
    QUrl m_baseUrl;
    HttpTransport m_transport;
    int m_autoSyncRequests = 0;

    // The registered logics this service works with (the sign-out rule; cloud sync).
    std::shared_ptr<UserServiceLogic> m_userServiceLogic;
    std::shared_ptr<UserState> m_userState;
    std::shared_ptr<ConfigServiceLogic> m_configServiceLogic;
    std::shared_ptr<HostServiceLogic> m_hostServiceLogic;
    std::shared_ptr<GroupServiceLogic> m_groupServiceLogic;
    std::shared_ptr<CertificateServiceLogic> m_certificateServiceLogic;
    std::shared_ptr<CommandServiceLogic> m_commandServiceLogic;
    std::shared_ptr<NotesServiceLogic> m_notesServiceLogic;
    std::shared_ptr<NoteGroupsServiceLogic> m_noteGroupsServiceLogic;
    std::shared_ptr<ForwardServiceLogic> m_forwardServiceLogic;
    std::shared_ptr<MenuLogic> m_menuLogic;
    std::shared_ptr<IndexLogic> m_indexLogic;
    std::unique_ptr<CloudSync> m_cloudSync;
};

// The process-wide instance made at start-up, or null before it is made.
HttpService *httpService();
// One request through the process-wide instance, as the *Api calls make it; nothing when
// no instance is made yet.
QCoro::Task<std::optional<QJsonValue>> serverGet(QString path, QVariantMap queryParameters = {});
// serverPostJson without data sends no body.
QCoro::Task<std::optional<QJsonValue>> serverPostJson(QString path, std::optional<QJsonObject> data);
QCoro::Task<std::optional<QJsonValue>> serverPostJsonFields(QString path, HttpService::JsonFields fields);
QCoro::Task<std::optional<QJsonValue>> serverPostForm(HttpService::FormFields fields);
// A backup-sized GET through the process-wide instance (HttpService::getBackup).
QCoro::Task<std::optional<QJsonValue>> serverGetBackup(QString path, HttpService::BodyShape shape = {});
// The line for a request of the process-wide instance that got nothing (no instance: no
// server is set).
QString serverUnansweredText();
// Makes the process-wide instance once (start-up, after the record store is open).
HttpService &makeHttpService();
// Drops the process-wide instance; for tests that start a fresh program state.
void resetHttpService();

} // namespace tavrix
