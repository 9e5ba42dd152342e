#include "HttpService.h"

#include "AutoSyncCloud.h"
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
#include "platform/common/ScopeExit.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QTimer>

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

QUrl configuredBaseUrl()
{
    QString text = qEnvironmentVariable("TAVRIX_SERVER_URL").trimmed();
    QString source = QStringLiteral("TAVRIX_SERVER_URL");
    auto &helper = RecordStoreHelper::instance();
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
                                " server requests get no reply.").arg(source));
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

template<typename T>
std::shared_ptr<T> registered(const std::shared_ptr<T> &field)
{
    return field ? field : ServiceContainer::instance().find<T>();
}

} // namespace

HttpService::HttpService(QObject *parent) : HttpService(false, parent) {}

HttpService::HttpService(bool processWide, QObject *parent) : QObject(parent)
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
    return QStringLiteral("未设置账号服务器：请用环境变量 TAVRIX_SERVER_URL 或数据文件夹中 server.ini 的 server_url 设置它的地址");
}

QString HttpService::noAnswerText()
{
    return QStringLiteral("账号服务器没有应答，请稍后重试");
}

QString HttpService::unansweredText() const
{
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
        qsizetype queryStart = text.indexOf(QLatin1Char('?'), schemeEnd);
        if (queryStart < 0)
            queryStart = text.size();
        QString rest = text.mid(schemeEnd, queryStart - schemeEnd);
        while (rest.contains(QLatin1String("//")))
            rest.replace(QLatin1String("//"), QLatin1String("/"));
        text = text.left(schemeEnd) + rest + text.mid(queryStart);
    }
    if (!queryParameters.isEmpty()) {
        QString query;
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
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2);
    };
    QByteArray out("{");
    for (const auto &[key, value] : fields) {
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
    if (outcome.ok() && callbacks.onSuccess) {
        // A failing success handler counts as a failed request.
        try {
            callbacks.onSuccess(outcome.value());
        } catch (const std::exception &e) {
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

QCoro::Task<Result<QJsonValue>> HttpService::transfer(Method method, QString path, QVariantMap query,
                                                      std::optional<QByteArray> body, FormFields form)
{
    const bool absolute = isAbsoluteAddress(path);
    if (!absolute && m_baseUrl.isEmpty())
        co_return makeError(Error::Kind::Network, QStringLiteral("No account server is configured."));
    const QUrl url = addressOf(path, query);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        co_return makeError(Error::Kind::Usage, QStringLiteral("Not an http or https address: %1").arg(path));

    QNetworkRequest request(url);
    // The token goes to the account server only; a redirect may not carry it elsewhere.
    const bool toBase = !absolute && isBaseAddress(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         toBase ? QNetworkRequest::SameOriginRedirectPolicy
                                : QNetworkRequest::NoLessSafeRedirectPolicy);
    if (toBase) {
        if (const auto user = currentUser(); user && user->token && !user->token->isEmpty())
            request.setRawHeader("itoken", user->token->toUtf8());
    }
    // TLS errors are never ignored: a reply with one fails like any other transfer.
    QNetworkReply *raw = nullptr;
    if (method == Method::PostForm) {
        // Text fields only, in the order given, each value sent byte for byte as typed.
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &[name, value] : form) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(name));
            part.setBody(value.toUtf8());
            multipart->append(part);
        }
        raw = m_client.post(request, multipart);
        multipart->setParent(raw);
    } else if (method == Method::Post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        raw = m_client.post(request, body ? *body : QByteArray());
    } else {
        raw = m_client.get(request);
    }
    const QPointer<QNetworkReply> reply(raw);
    const ScopeExit release([reply] {
        if (reply)
            reply->deleteLater();
    });

    // The connection has a short timeout of its own; the whole exchange has the deadline.
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the limit is 5 s, not 4.75.
    connectTimer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    connect(&connectTimer, &QTimer::timeout, raw, [&timedOut, reply] {
        timedOut = true;
        if (reply)
            reply->abort();
    });
    for (auto signal : {&QNetworkReply::requestSent, &QNetworkReply::encrypted, &QNetworkReply::metaDataChanged})
        connect(raw, signal, &connectTimer, &QTimer::stop);
    connectTimer.start(ConnectTimeoutMs);

    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    bool pastDeadline = false;
    connect(&deadlineTimer, &QTimer::timeout, raw, [&pastDeadline, reply] {
        pastDeadline = true;
        if (reply)
            reply->abort();
    });
    deadlineTimer.start(m_limits.deadline);

    // The body is taken as it comes, so what Qt holds for us stays small, and a reply
    // that declares or sends more than the cap ends at once.
    const qint64 maxBytes = m_limits.maxReplyBytes;
    QByteArray bytes;
    bool tooLarge = false;
    const std::function<void()> take = [&bytes, &tooLarge, maxBytes, reply] {
        if (!reply || tooLarge)
            return;
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 room = maxBytes - bytes.size();
        if ((declared.isValid() && declared.toLongLong() > maxBytes) || reply->bytesAvailable() > room) {
            tooLarge = true;
            reply->abort();
            return;
        }
        bytes += reply->readAll();
    };
    const QMetaObject::Connection onHeaders = connect(raw, &QNetworkReply::metaDataChanged, raw, take);
    const QMetaObject::Connection onBytes = connect(raw, &QNetworkReply::readyRead, raw, take);
    // The reply goes later than this frame, whose locals the handler writes.
    const ScopeExit unhook([onHeaders, onBytes] {
        QObject::disconnect(onHeaders);
        QObject::disconnect(onBytes);
    });

    co_await qCoro(raw).waitForFinished();
    connectTimer.stop();
    deadlineTimer.stop();
    if (!reply)
        co_return makeError(Error::Kind::Cancelled, QStringLiteral("The request was dropped."));
    take(); // what came with the end

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    const QString where = url.host() + url.path();
    if (timedOut)
        co_return makeError(Error::Kind::Network, QStringLiteral("No connection to %1 within 5 s.").arg(url.host()));
    if (tooLarge)
        co_return makeError(Error::Kind::Remote, QStringLiteral("The reply from %1 is larger than %2 bytes; dropped.")
                                                     .arg(where).arg(maxBytes));
    if (pastDeadline)
        co_return makeError(Error::Kind::Network, QStringLiteral("No complete reply from %1 within %2 ms.")
                                                      .arg(where).arg(m_limits.deadline.count()));
    if (status != 0 && (status < 200 || status > 299))
        co_return makeError(Error::Kind::Remote, QStringLiteral("HTTP status %1 from %2.").arg(status).arg(where));
    if (reply->error() != QNetworkReply::NoError)
        co_return makeError(Error::Kind::Network, QStringLiteral("%1: %2").arg(where, reply->errorString()));

    QJsonValue decoded(QJsonValue::Null);
    if (!bytes.trimmed().isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            co_return makeError(Error::Kind::Decode, QStringLiteral("The reply from %1 is not JSON.").arg(where));
        decoded = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }

    // The response step: only the envelope's text code "401" signs the user out.
    if (decoded.isObject()) {
        const QJsonValue code = decoded.toObject().value(QLatin1String("code"));
        if (code.isString() && code.toString() == QLatin1String("401"))
            co_await signOutForUnauthorised();
    }
    co_return decoded;
}

QCoro::Task<void> HttpService::signOutForUnauthorised()
{
    showToastFlat(QStringLiteral("操作失败"), QStringLiteral("未登录，请先进行登录"), ToastKind::Error);
    if (const auto logic = registered(m_userServiceLogic)) {
        if (const auto user = logic->state->user.value()) {
            const Result<void> deleted = co_await logic->deleteUser(user);
            if (!deleted)
                coWarning(lcHttp) << "Could not delete the signed-out account:" << deleted.error().message;
        }
    }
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

QString serverUnansweredText()
{
    const HttpService *http = httpService();
    return http ? http->unansweredText() : HttpService::noServerText();
}

HttpService &makeHttpService()
{
    if (!g_processWide)
        new HttpService(true, QCoreApplication::instance()); // owned by the application
    return *g_processWide;
}

void resetHttpService()
{
    delete g_processWide;
    g_processWide = nullptr;
}

} // namespace tavrix
