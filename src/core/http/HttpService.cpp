/*
 * Turns a path with a query or body into one exchange with the configured account server and gives
 * back the decoded JSON. The free server functions near the end pass calls to the process-wide
 * instance, whose request methods go through transfer: it builds the address, decides on the
 * token, hands the bytes to the transport, decodes the reply and runs the sign-out rule. Failures
 * travel as Result up to the request methods, which log them and return an empty optional.
 * Construction has a fixed order: pointer, base address, logics, cloud sync.
 */
#include "HttpService.h"

#include "AutoSyncCloud.h"
#include "CloudSync.h"
#include "ReplyEnvelope.h"
#include "UserApi.h"
#include "core/logic/SyncRequests.h"

#include "core/common/util/ThisMachine.h"
#include "core/common/util/Toast.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStoreHelper.h"
#include "platform/common/CoroutineLog.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

Q_LOGGING_CATEGORY(lcHttp, "tavrix.http")

namespace tavrix {

namespace {

HttpService *g_processWide = nullptr;

bool isAbsoluteAddress(const QString &path)
{
    return path.startsWith(QLatin1String("http:")) || path.startsWith(QLatin1String("https:"));
}

// Each instance reads the configuration, but a bad address is worth one line only.
void warnAboutServerOnce(const QString &text)
{
    static QString lastWarning;
    if (text == lastWarning)
        return;
    lastWarning = text;
    qCWarning(lcHttp).noquote() << text;
}

// The environment variable wins over server.ini, and the file isn't tried when the variable holds
// an unusable address. An empty result means no server: transfer then refuses relative paths.
QUrl configuredBaseUrl()
{
    QString text = qEnvironmentVariable("TAVRIX_SERVER_URL").trimmed();
    QString source = QStringLiteral("TAVRIX_SERVER_URL");
    auto &helper = RecordStoreHelper::instance();
    // server.ini is looked up in the store's folder, so a service made before the store is
    // initialised sees only the environment variable. m_baseUrl is set once, in the constructor,
    // and doesn't follow later changes.
    if (text.isEmpty() && helper.isInitialised()) {
        const QString ini = QDir(helper.store().folder()).filePath(QStringLiteral("server.ini"));
        if (QFileInfo::exists(ini)) {
            const QSettings settings(ini, QSettings::IniFormat);
            text = settings.value(QStringLiteral("server_url")).toString().trimmed();
            source = ini;
        }
    }
    if (text.isEmpty()) {
        qCInfo(lcHttp) << "No account server configured (TAVRIX_SERVER_URL or server_url in server.ini);"
                          " server requests get no reply.";
        return {};
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        warnAboutServerOnce(QStringLiteral("The account server address from %1 is not an http or https address;"
                                           " server requests get no reply.")
                                .arg(source));
        return {};
    }
    // The login password and the token would cross the network in clear: plain http is
    // only for a server on this machine.
    if (url.scheme() == QLatin1String("http") && !isThisMachine(url.host())) {
        warnAboutServerOnce(QStringLiteral("The account server address from %1 uses plain http to %2, another"
                                           " machine; use https. Server requests get no reply.")
                                .arg(source, url.host()));
        return {};
    }
    return url;
}

// The instance registered in the container while this service is still being made:
// init hooks that run during the registrations send requests before the fields are set.
// The signed-in account as the server has it: the "data" of a successful reply.
QCoro::Task<std::optional<QJsonValue>> fetchAccount()
{
    const std::optional<QJsonValue> reply = co_await UserApi::getUserInfo();
    if (!reply)
        co_return std::nullopt;
    const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
    if (!envelope.success)
        co_return std::nullopt;
    co_return envelope.data;
}

// The field comes first; while it is still null, during the registrations in the constructor, the
// container is asked. Callers test the result, as the logic may be in neither place yet.
template<typename T>
std::shared_ptr<T> registered(const std::shared_ptr<T> &field)
{
    return field ? field : ServiceContainer::instance().find<T>();
}

} // namespace

namespace http_service {

// The decoded body of a reply: JSON, or null for an empty body. A backup's runs on the
// thread pool, its body kept alive by the copy handed in.
Result<QJsonValue> decodeBody(const ReplyBody &body, const QString &where, const HttpService::BodyShape &shape)
{
    // An empty or blank body is a success with JSON null, which callers can tell from the empty
    // optional of a failed request. The shape function isn't run for it.
    const QByteArrayView bytes = body.bytes();
    if (bytes.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Null);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size()), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return makeError(Error::Kind::Decode, QStringLiteral("The reply from %1 is not JSON.").arg(where));
    QJsonValue decoded = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    if (shape)
        decoded = shape(std::move(decoded));
    return decoded;
}

} // namespace http_service

// An instance made this way isn't the one httpService() gives, and it doesn't answer the automatic
// upload requests.
HttpService::HttpService(QObject *parent)
    : HttpService(false, parent)
{
}

HttpService::HttpService(bool processWide, QObject *parent)
    : QObject(parent)
{
    // The process-wide variable is set first, as the registrations below may already
    // reach the server through it (the stored account is refreshed at once).
    if (processWide)
        g_processWide = this;
    m_baseUrl = configuredBaseUrl();

    auto &c = ServiceContainer::instance();
    // The account logic refreshes the stored account while it is being registered, so it
    // gets its way to the server before that.
    auto users = std::make_shared<UserServiceLogic>();
    users->setAccountFetcher(&fetchAccount);
    // The field takes what put returns, not the object handed in: when an earlier instance is
    // registered, that one is used and its state shared.
    m_userServiceLogic = c.put(std::move(users));
    m_userServiceLogic->setAccountFetcher(&fetchAccount); // when an earlier instance stays
    m_userState = m_userServiceLogic->state;
    m_configServiceLogic = c.put(std::make_shared<ConfigServiceLogic>());
    m_hostServiceLogic = c.put(std::make_shared<HostServiceLogic>());
    m_groupServiceLogic = c.put(std::make_shared<GroupServiceLogic>());
    m_certificateServiceLogic = c.put(std::make_shared<CertificateServiceLogic>());
    m_commandServiceLogic = c.put(std::make_shared<CommandServiceLogic>());
    m_notesServiceLogic = c.put(std::make_shared<NotesServiceLogic>());
    m_noteGroupsServiceLogic = c.put(std::make_shared<NoteGroupsServiceLogic>());
    m_forwardServiceLogic = c.put(std::make_shared<ForwardServiceLogic>());
    m_menuLogic = c.put(std::make_shared<MenuLogic>());
    m_indexLogic = c.put(std::make_shared<IndexLogic>());
    // Made after the logics because it is given them here. It is null until now, so a logic's init
    // hook must not call the sync methods. As the last member it is destroyed first, while the
    // transport and the logics still exist. The connection below follows last, so upload requests
    // emitted during the registrations go unanswered.
    m_cloudSync = std::make_unique<CloudSync>(
        *this, SyncPassword(m_userServiceLogic, m_configServiceLogic),
        CloudMerge(CloudMerge::Logics{m_hostServiceLogic, m_commandServiceLogic, m_certificateServiceLogic,
                                      m_groupServiceLogic, m_notesServiceLogic, m_noteGroupsServiceLogic,
                                      m_forwardServiceLogic}));

    // The data logics ask for automatic uploads without knowing the server; the
    // process-wide service answers them.
    if (processWide)
        connect(&SyncRequests::instance(), &SyncRequests::autoSyncRequested, this,
                [] { autoSyncCloud(); });
}

HttpService::~HttpService()
{
    if (g_processWide == this)
        g_processWide = nullptr;
}

QString HttpService::noServerText()
{
    // The names in this text are the ones configuredBaseUrl reads; change them together.
    return QStringLiteral("未设置账号服务器：请用环境变量 TAVRIX_SERVER_URL 或数据文件夹中 server.ini 的 server_url 设置它的地址");
}

QString HttpService::noAnswerText()
{
    return QStringLiteral("账号服务器没有应答，请稍后重试");
}

QString HttpService::unansweredText() const
{
    // The base address is also empty when a configured one was refused, for example plain http to
    // another machine, so that case shows the same text as no configuration.
    return m_baseUrl.isEmpty() ? noServerText() : noAnswerText();
}

QUrl HttpService::addressOf(const QString &path, const QVariantMap &queryParameters) const
{
    QString text;
    if (isAbsoluteAddress(path)) {
        text = path;
    } else {
        if (m_baseUrl.isEmpty())
            return {};
        text = m_baseUrl.toString(QUrl::FullyEncoded) + path;
        const qsizetype schemeEnd = text.indexOf(QLatin1String("://")) + 3;
        // The query is left out of the cleaning, as a value such as "a//b" must keep both slashes.
        qsizetype queryStart = text.indexOf(QLatin1Char('?'), schemeEnd);
        if (queryStart < 0)
            queryStart = text.size();
        QString rest = text.mid(schemeEnd, queryStart - schemeEnd);
        // One replace isn't enough: it turns "///" into "//", so the loop runs until no pair is
        // left.
        while (rest.contains(QLatin1String("//")))
            rest.replace(QLatin1String("//"), QLatin1String("/"));
        text = text.left(schemeEnd) + rest + text.mid(queryStart);
    }
    if (!queryParameters.isEmpty()) {
        QString query;
        // QVariantMap iterates in key order, so a call that needs another order has to write the
        // query into the path itself. Encoding key and value keeps a "&" or "=" inside them from
        // splitting the query: "a&b" is sent as "a%26b".
        for (auto it = queryParameters.cbegin(); it != queryParameters.cend(); ++it) {
            if (!query.isEmpty())
                query += QLatin1Char('&');
            query += QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=')
                   + QString::fromLatin1(QUrl::toPercentEncoding(it.value().toString()));
        }
        text += (text.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + query;
    }
    return QUrl(text);
}

bool HttpService::isBaseAddress(const QUrl &url) const
{
    return !m_baseUrl.isEmpty() && url.scheme() == m_baseUrl.scheme()
        && url.host().compare(m_baseUrl.host(), Qt::CaseInsensitive) == 0
        && url.port(url.scheme() == QLatin1String("https") ? 443 : 80)
               == m_baseUrl.port(m_baseUrl.scheme() == QLatin1String("https") ? 443 : 80)
        && url.userInfo().isEmpty();
}

std::shared_ptr<UserModel> HttpService::currentUser() const
{
    const auto logic = registered(m_userServiceLogic);
    return logic ? logic->state->user.value() : nullptr;
}

QCoro::Task<std::optional<QJsonValue>> HttpService::get(QString path, QVariantMap queryParameters,
                                                        RequestCallbacks callbacks)
{
    return request(Method::Get, std::move(path), std::move(queryParameters), std::nullopt, std::move(callbacks));
}

QCoro::Task<std::optional<QJsonValue>> HttpService::postJson(QString path, std::optional<QJsonObject> data,
                                                             RequestCallbacks callbacks)
{
    // No data and empty data differ: std::nullopt sends no body, an empty object sends "{}".
    std::optional<QByteArray> body;
    if (data)
        body = QJsonDocument(*data).toJson(QJsonDocument::Compact);
    return request(Method::Post, std::move(path), {}, std::move(body), std::move(callbacks));
}

QCoro::Task<std::optional<QJsonValue>> HttpService::postJsonFields(QString path, JsonFields fields)
{
    std::optional<QByteArray> body = orderedJson(fields);
    return request(Method::Post, std::move(path), {}, std::move(body), {});
}

QByteArray HttpService::orderedJson(const JsonFields &fields)
{
    // Each key and value is written by QJsonDocument as the only item of an array, so
    // that escaping stays Qt's; the brackets are then cut off.
    const auto itemText = [](const QJsonValue &value) {
        // For the text title the array is ["title"]; dropping the first and last byte leaves
        // "title" with its quotes.
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2);
    };
    QByteArray out("{");
    for (const auto &[key, value] : fields) {
        // Size 1 means only the brace is there, so the first member gets no comma. Members title =
        // "a" and share = 1 give {"title":"a","share":1}; a repeated key is written twice.
        if (out.size() > 1)
            out += ',';
        out += itemText(QJsonValue(key));
        out += ':';
        out += itemText(value);
    }
    out += '}';
    return out;
}

QCoro::Task<std::optional<QJsonValue>> HttpService::postForm(FormFields fields)
{
    // The path is fixed, so this form goes only to the login. The response step of transfer
    // applies here too: a text code "401" in the login reply runs the sign-out.
    const QString path = QStringLiteral("/user/login");
    QVariantMap noQuery;
    std::optional<QByteArray> noJson;
    auto sending = transfer(Method::PostForm, path, std::move(noQuery), std::move(noJson), std::move(fields));
    Result<QJsonValue> outcome = co_await std::move(sending);
    if (!outcome.ok()) {
        coDebug(lcHttp) << "Request" << path << "failed:" << outcome.error().message;
        co_return std::nullopt;
    }
    co_return outcome.value();
}

QCoro::Task<std::optional<QJsonValue>> HttpService::request(Method method, QString path, QVariantMap query,
                                                            std::optional<QByteArray> body,
                                                            RequestCallbacks callbacks)
{
    FormFields noForm;
    auto sending = transfer(method, path, std::move(query), std::move(body), std::move(noForm));
    Result<QJsonValue> outcome = co_await std::move(sending);
    // onSuccess follows any decoded reply, even one whose envelope refuses the call, as "success"
    // isn't looked at here.
    if (outcome.ok() && callbacks.onSuccess) {
        // A failing success handler counts as a failed request.
        try {
            callbacks.onSuccess(outcome.value());
        } catch (const std::exception &e) {
            // The outcome is replaced, so the error branch below runs: onError can follow
            // onSuccess, and the caller gets an empty optional.
            outcome = makeError(Error::Kind::Usage, QString::fromUtf8(e.what()));
        } catch (...) {
            outcome = makeError(Error::Kind::Usage, QStringLiteral("The reply handler failed."));
        }
    }
    if (outcome.ok()) {
        if (callbacks.onDone)
            callbacks.onDone();
        co_return std::move(outcome).value();
    }
    coDebug(lcHttp) << "Request" << path << "failed:" << outcome.error().message;
    if (callbacks.onError) {
        // When onError throws, onDone runs before the exception goes on; the rethrow then skips
        // the call at the end, which keeps it at one run.
        try {
            callbacks.onError(outcome.error());
        } catch (...) {
            if (callbacks.onDone)
                callbacks.onDone();
            throw;
        }
    }
    if (callbacks.onDone)
        callbacks.onDone();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QJsonValue>> HttpService::getBackup(QString path, BodyShape shape)
{
    std::optional<QByteArray> noBody;
    // The shape runs on a pool thread, so it must not touch objects of the UI thread. It also runs
    // before transfer looks for the code "401", so it must keep the envelope's "code" or the
    // sign-out doesn't happen.
    auto sending = transfer(Method::Get, path, {}, std::move(noBody), {}, TransferPurpose::Backup, std::move(shape));
    Result<QJsonValue> outcome = co_await std::move(sending);
    if (!outcome.ok()) {
        coDebug(lcHttp) << "Request" << path << "failed:" << outcome.error().message;
        co_return std::nullopt;
    }
    co_return outcome.value();
}

QCoro::Task<std::optional<QJsonValue>> HttpService::postBackup(QString path, QByteArray jsonBody)
{
    std::optional<QByteArray> body(std::move(jsonBody));
    auto sending = transfer(Method::Post, path, {}, std::move(body), {}, TransferPurpose::Backup, {});
    Result<QJsonValue> outcome = co_await std::move(sending);
    if (!outcome.ok()) {
        coDebug(lcHttp) << "Request" << path << "failed:" << outcome.error().message;
        co_return std::nullopt;
    }
    co_return outcome.value();
}

QCoro::Task<Result<QJsonValue>> HttpService::transfer(Method method, QString path, QVariantMap query,
                                                      std::optional<QByteArray> body, FormFields form,
                                                      TransferPurpose purpose, BodyShape shape)
{
    const bool absolute = isAbsoluteAddress(path);
    if (!absolute && m_baseUrl.isEmpty())
        co_return makeError(Error::Kind::Network, QStringLiteral("No account server is configured."));
    const QUrl url = addressOf(path, query);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        co_return makeError(Error::Kind::Usage, QStringLiteral("Not an http or https address: %1").arg(path));

    OutgoingRequest outgoing;
    outgoing.method = method;
    outgoing.url = url;
    outgoing.jsonBody = std::move(body);
    outgoing.form = std::move(form);
    outgoing.purpose = purpose;
    // The token goes to the account server only; a redirect may not carry it elsewhere.
    outgoing.toBase = !absolute && isBaseAddress(url);
    // An absolute address gets no token even when it names the account server, as toBase is then
    // false. The user is looked up for each request, so a sign-in or sign-out counts from the next
    // one on.
    if (outgoing.toBase) {
        if (const auto user = currentUser(); user && user->token && !user->token->isEmpty())
            outgoing.token = user->token->toUtf8();
    }
    auto sending = m_transport.send(std::move(outgoing));
    const Result<ReplyBody> received = co_await std::move(sending);
    if (!received)
        co_return received.error();

    const QString where = url.host() + url.path();
    Result<QJsonValue> decoded = makeError(Error::Kind::Decode, QString());
    if (purpose == TransferPurpose::Backup) {
        // A backup is megabytes of JSON: read off the UI thread.
        QFuture<Result<QJsonValue>> decoding = QtConcurrent::run(&http_service::decodeBody, received.value(), where, std::move(shape));
        decoded = co_await decoding;
    } else {
        decoded = http_service::decodeBody(received.value(), where, shape);
    }
    if (!decoded)
        co_return decoded.error();

    // The response step: only the envelope's text code "401" signs the user out.
    if (decoded.value().isObject()) {
        // A number 401 or any other text leaves the user signed in; a reply that is an array or
        // null has no code to test.
        const QJsonValue code = decoded.value().toObject().value(QLatin1String("code"));
        if (code.isString() && code.toString() == QLatin1String("401")) {
            // Awaited before returning, so the caller gets the envelope only after the sign-out
            // has run to its end.
            auto signingOut = signOutForUnauthorised();
            co_await std::move(signingOut);
        }
    }
    co_return decoded;
}

void HttpService::setSnapshotKeyIterations(int iterations)
{
    CloudSnapshot::setKeyIterations(iterations);
}

QCoro::Task<QString> HttpService::checkSynPwd()
{
    return m_cloudSync->password().check();
}

QCoro::Task<void> HttpService::autoSync()
{
    // Counted and signalled before the upload starts, so a request counts even when the upload
    // then fails.
    ++m_autoSyncRequests;
    Q_EMIT autoSyncRequested();
    return m_cloudSync->autoSync();
}

QCoro::Task<bool> HttpService::syncToServer(QString pwd)
{
    return m_cloudSync->syncToServer(std::move(pwd));
}

QCoro::Task<bool> HttpService::syncFromServer(QString id)
{
    return m_cloudSync->syncFromServer(std::move(id));
}

QCoro::Task<Result<void>> HttpService::updateLocalData(QJsonObject snapshot)
{
    // Enters the merge directly, past the download and decryption of syncFromServer; the snapshot
    // must already be plain JSON.
    return m_cloudSync->merger().mergeSnapshot(std::move(snapshot));
}

QCoro::Task<Result<HttpService::Snapshot>> HttpService::buildSnapshot()
{
    return CloudSnapshot::build();
}

QCoro::Task<void> HttpService::signOutForUnauthorised()
{
    showToastFlat(QStringLiteral("操作失败"), QStringLiteral("未登录，请先进行登录"), ToastKind::Error);
    if (const auto logic = registered(m_userServiceLogic)) {
        if (const auto user = logic->state->user.value()) {
            // A failed delete is only logged: the steps below still lead to the login page.
            const Result<void> deleted = co_await logic->deleteUser(user);
            if (!deleted)
                coWarning(lcHttp) << "Could not delete the signed-out account:" << deleted.error().message;
        }
    }
    // Menu selection and route are kept by two controllers, so both are set; one that isn't
    // registered is skipped.
    if (const auto menu = registered(m_menuLogic))
        menu->selectMenu(QStringLiteral("login"));
    if (const auto index = registered(m_indexLogic))
        index->navigate(QStringLiteral("/login"));
}

HttpService *httpService()
{
    return g_processWide;
}

// Each binds its request task to a local before awaiting it, so that no temporary lives
// inside the awaited expression.
QCoro::Task<std::optional<QJsonValue>> serverGet(QString path, QVariantMap queryParameters)
{
    // The pointer is null before makeHttpService and after resetHttpService; a call then ends as
    // if the request had got no reply.
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->get(std::move(path), std::move(queryParameters));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> serverPostJson(QString path, std::optional<QJsonObject> data)
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->postJson(std::move(path), std::move(data));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> serverPostJsonFields(QString path, HttpService::JsonFields fields)
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->postJsonFields(std::move(path), std::move(fields));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> serverPostForm(HttpService::FormFields fields)
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->postForm(std::move(fields));
    co_return co_await std::move(sending);
}

// The backup bounds and the decoding on the thread pool come with getBackup; serverGet would
// decode on the calling thread.
QCoro::Task<std::optional<QJsonValue>> serverGetBackup(QString path, HttpService::BodyShape shape)
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->getBackup(std::move(path), std::move(shape));
    co_return co_await std::move(sending);
}

QString serverUnansweredText()
{
    const HttpService *http = httpService();
    return http ? http->unansweredText() : HttpService::noServerText();
}

HttpService &makeHttpService()
{
    // The constructor stores itself in g_processWide before it registers the logics, so the result
    // of new isn't needed, and a nested call during the registrations finds the pointer set and
    // makes no second instance.
    if (!g_processWide)
        new HttpService(true, QCoreApplication::instance()); // owned by the application
    return *g_processWide;
}

void resetHttpService()
{
    // Without an instance this does nothing, as deleting null is allowed. Deleting the service
    // also takes it off the application's children, so the application doesn't delete it again at
    // exit.
    delete g_processWide;
    g_processWide = nullptr;
}

} // namespace tavrix
