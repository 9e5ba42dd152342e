/*
 * Answers an app's account, backup, command market, release and AI requests from memory, for
 * tests. answer() picks a handler by method and path, and handlers that need a user turn the
 * itoken header into an account through accountOf(). Replies share one envelope built by ok(),
 * refused() and unauthorised(), apart from files and AI streams. Registering, or changing an email
 * or password, needs a code that sendCode() stored earlier for the same address. Methods such as
 * addAccount(), expireToken(), addBackup() and scriptAi() change the same state without a request,
 * so a test can set up a case directly.
 */
#include "AccountServer.h"

#include <QJsonDocument>
#include <QUrl>

namespace tavrix::test {

namespace {

// Fixed rather than read from the clock, so replies that carry it are the same on every run and
// can be compared exactly.
const QString AccountServerTime = QStringLiteral("2026-01-01 08:00:00");

// A 1 × 1 PNG, enough for a picture that loads.
const QByteArray TinyPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
const QByteArray TinySvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#3c8"/></svg>)";

} // namespace

// Calls the base URL function while it builds the seed data, so the function must already give a
// usable address at construction.
AccountServer::AccountServer(std::function<QString()> baseUrl)
    : m_baseUrl(std::move(baseUrl))
{
    // The 29-byte line repeated 64 times gives a body of 1856 bytes.
    m_installer = QByteArray("MZ-tavrix-installer-stand-in\n").repeated(64);
    m_versionNote = QStringLiteral("修复若干问题");

    // Ids start at 2 because marketPage() reads classId 1 as "my own entries" and 0 as no filter;
    // a category with either id could not be filtered for.
    const QList<QPair<int, QString>> classes{{2, QStringLiteral("系统管理")}, {3, QStringLiteral("网络")}, {4, QStringLiteral("文件操作")}};
    for (const auto &[id, name] : classes) {
        m_categories.append(QJsonObject{{"id", id}, {"name", name}, {"userId", QJsonValue()}, {"sort", id}, {"createTime", AccountServerTime}, {"updateTime", AccountServerTime}});
    }
    // Entries shared by a seeded account, so that a fresh account sees "myself" false.
    const qint64 sharer = addAccount(QStringLiteral("sharer"), QStringLiteral("sharer-pwd"),
                                     QStringLiteral("sharer@127.0.0.1"));
    // The texts are plain char arrays read back with fromUtf8, so this source has to be compiled
    // with UTF-8 strings. The {[$...]} parts are stored and served as they stand.
    const struct {
        int classId;
        const char *title, *remark, *content;
    } seeded[] = {
        {2, "查看磁盘", "各分区用量", "df -h"},
        {2, "查看进程", "按内存排序", "ps aux --sort=-%mem | head -n {[$行数]}"},
        {3, "查看端口", "监听中的端口", "ss -tlnp"},
        {3, "测试连通", "向主机发 4 个包", "ping -c 4 {[$主机]}"},
        {4, "查找大文件", "当前目录下大于给定大小", "find . -size +{[$大小]}M"},
    };
    for (const auto &s : seeded) {
        MarketEntry e;
        e.id = QStringLiteral("m%1").arg(m_nextEntry++);
        e.userId = sharer;
        e.classId = s.classId;
        e.title = QString::fromUtf8(s.title);
        e.remark = QString::fromUtf8(s.remark);
        e.content = QString::fromUtf8(s.content);
        e.createTime = AccountServerTime;
        // The prefix sets these apart from addMarketEntry() defaults: entry m3 seeded here gets
        // "sharer-cmd-m3", while one added there without an id would get "cmd-m3".
        e.syncCommandId = QStringLiteral("sharer-cmd-%1").arg(e.id);
        m_market.append(e);
    }

    // Read once, so the notice, partner and QR code links keep this address for the life of the
    // object. The download link in answer() asks for the base URL on each request instead.
    const QString base = m_baseUrl();
    m_notice = QJsonObject{{"id", 7},
                           {"title", QStringLiteral("Tavrix 公告")},
                           {"content", QStringLiteral("新版本已发布，欢迎体验。")},
                           {"url", QString(base + QStringLiteral("/notice/7"))}};
    m_partners.append(QJsonObject{{"id", 1},
                                  {"name", QStringLiteral("伙伴一")},
                                  {"description", QStringLiteral("第一个合作伙伴")},
                                  {"svgBlack", QString(base + QStringLiteral("/assets/partner-1-black.svg"))},
                                  {"svgWhite", QString(base + QStringLiteral("/assets/partner-1-white.svg"))},
                                  {"url", QString(base + QStringLiteral("/partners/1"))},
                                  {"state", 1},
                                  {"sort", 1}});
    m_qrCodes.append(QJsonObject{{"id", 1},
                                 {"name", QStringLiteral("交流群")},
                                 {"url", QString(base + QStringLiteral("/assets/qrcode-1.png"))},
                                 {"type", 1},
                                 {"state", 1}});
}

// The envelope's code is a string, "200" here, not a number; refused() and unauthorised() follow
// the same form.
HttpCannedReply AccountServer::ok(const QJsonValue &data)
{
    return HttpCannedReply::envelope(true, data, QStringLiteral("操作成功"), QStringLiteral("200"));
}

// For requests that were read but can't be carried out, such as a wrong code or an unknown id. A
// missing or expired sign-in goes through unauthorised() with "401", which lets a client tell the
// two apart.
HttpCannedReply AccountServer::refused(const QString &message)
{
    return HttpCannedReply::envelope(false, QJsonValue(), message, QStringLiteral("500"));
}

HttpCannedReply AccountServer::unauthorised()
{
    return HttpCannedReply::envelope(false, QJsonValue(), QStringLiteral("未登录"), QStringLiteral("401"));
}

QString AccountServer::lastSegment(const HttpRequestSeen &r)
{
    // From the target as sent: an id with an encoded "/" or "?" is one segment.
    QByteArray path = r.target;
    // The query goes first, since a "/" inside it would otherwise be taken for the last separator.
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    // Decoding comes after the split: "/synV2/one/a%2Fb?x=1" is cut to "a%2Fb" and only then
    // becomes "a/b". Decoded earlier, the same id would yield just "b".
    return QUrl::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1));
}

// Routes are tried in order, and an empty optional tells the caller that none matched. A new path
// with an id at its end should take it from lastSegment(), not from r.path.
std::optional<HttpCannedReply> AccountServer::answer(const HttpRequestSeen &r)
{
    const QString &p = r.path;
    // HEAD takes the same routes as GET and gets the same reply object.
    const bool get = r.method == "GET" || r.method == "HEAD";
    const bool post = r.method == "POST";
    if (get && p == QLatin1String("/user"))
        return userInfo(r);
    if (post && p == QLatin1String("/user/login"))
        return login(r);
    if (post && p == QLatin1String("/user/register/vexa"))
        return registerAccount(r);
    if (get && p == QLatin1String("/user/email-code"))
        return sendCode(r);
    if (post && p == QLatin1String("/user/update-email"))
        return updateEmail(r);
    if (post && p == QLatin1String("/user/update-pwd"))
        return updatePwd(r);
    if (get && p == QLatin1String("/notice/new"))
        return ok(m_notice);
    if (get && p == QLatin1String("/friends"))
        return ok(m_partners);
    if (get && p == QLatin1String("/groups_qrcode"))
        return ok(m_qrCodes);
    // Whatever follows "/versions/" gets the same release, so the reply depends on setVersion()
    // and the overrides, not on the path.
    if (get && p.startsWith(QLatin1String("/versions/"))) {
        QJsonObject release{{"versNum", m_versNum},
                            {"downUrl", QString(m_baseUrl() + installerPath())},
                            {"note", m_versionNote},
                            {"createAt", AccountServerTime}};
        // Runs after the defaults are in place, so an override with an existing key such as
        // "versNum" replaces that value, and a new key is added to the object.
        for (auto it = m_versionOverrides.constBegin(); it != m_versionOverrides.constEnd(); ++it)
            release.insert(it.key(), it.value());
        return ok(release);
    }
    // The path holds the current version number, so after setVersion() the former installer path
    // no longer matches and falls through to the end.
    if (get && p == installerPath())
        return HttpCannedReply::file(m_installer, "application/octet-stream");
    // No list of assets is kept: a name ending in .png gets the picture, and any other name gets
    // the SVG.
    if (get && p.startsWith(QLatin1String("/assets/")))
        return p.endsWith(QLatin1String(".png")) ? HttpCannedReply::file(TinyPng, "image/png")
                                                 : HttpCannedReply::file(TinySvg, "image/svg+xml");
    if (get && p == QLatin1String("/synV2"))
        return listBackups(r);
    if (post && p == QLatin1String("/synV2"))
        return upload(r);
    if (get && p.startsWith(QLatin1String("/synV2/one/")))
        return oneBackup(r, lastSegment(r));
    if (get && p == QLatin1String("/download/12"))
        return ok(QJsonObject{{"count", 12}});
    if (post && p == QLatin1String("/ai"))
        return ai(r);
    if (get && p == QLatin1String("/command-class/list"))
        return ok(m_categories);
    if (get && p == QLatin1String("/command/page"))
        return marketPage(r);
    if (post && p == QLatin1String("/command/use"))
        return marketUse(r);
    if (post && p.startsWith(QLatin1String("/command/delete/")))
        return marketDelete(r, lastSegment(r));
    if (post && p.startsWith(QLatin1String("/command/unUse/")))
        return marketUnUse(r, lastSegment(r));
    if (post && p == QLatin1String("/command"))
        return marketShare(r);
    return std::nullopt;
}

// Adds the account without looking for a taken name or email; registerAccount() makes those checks
// before it calls this.
qint64 AccountServer::addAccount(const QString &name, const QString &pwd, const QString &email)
{
    Account a;
    a.id = m_nextId++;
    a.name = name;
    a.pwd = pwd;
    a.email = email;
    a.createAt = AccountServerTime;
    m_accounts.append(a);
    return a.id;
}

// Leaves earlier tokens of the same user valid, so an account can be signed in several times at
// once.
QString AccountServer::signIn(qint64 userId)
{
    // Counting live and expired tokens together keeps the number from being reused. With two live
    // tokens the next ends in 3; if one of them expires first, the sum is still 2 and the next
    // still ends in 3.
    const QString token = QStringLiteral("tok-%1-%2").arg(userId).arg(m_tokens.size() + m_staleTokens.size() + 1);
    m_tokens.insert(token, userId);
    return token;
}

// Later requests with this token get unauthorised(), since accountOf() looks only in m_tokens. The
// stale set keeps the count that signIn() numbers from.
void AccountServer::expireToken(const QString &token)
{
    m_tokens.remove(token);
    m_staleTokens.insert(token);
}

// Returns a copy, so changing the result does not change the stored account. updateEmail() and
// updatePwd() walk m_accounts by reference for that reason.
std::optional<AccountServer::Account> AccountServer::account(qint64 id) const
{
    for (const Account &a : m_accounts) {
        if (a.id == id)
            return a;
    }
    return std::nullopt;
}

std::optional<AccountServer::Account> AccountServer::accountByName(const QString &name) const
{
    for (const Account &a : m_accounts) {
        if (a.name == name)
            return a;
    }
    return std::nullopt;
}

// Empty when the header is missing, or when its token is unknown or expired. Most callers then
// answer unauthorised(), but marketPage() carries on as a visitor.
std::optional<AccountServer::Account> AccountServer::accountOf(const HttpRequestSeen &r) const
{
    const QString token = QString::fromUtf8(r.header("itoken"));
    if (token.isEmpty() || !m_tokens.contains(token))
        return std::nullopt;
    return account(m_tokens.value(token));
}

// The id is sent as a string, unlike the numeric userId in backups and market entries, and pwd is
// always null so the stored password does not leave in a reply.
QJsonObject AccountServer::accountJson(const Account &a, const QString &token) const
{
    return {{"id", QString::number(a.id)}, {"name", a.name}, {"pwd", QJsonValue()}, {"token", token}, {"email", a.email}, {"createAt", a.createAt}, {"regIp", "127.0.0.1"}, {"source", "desktop"}, {"personId", QJsonValue()}, {"shareToken", QJsonValue()}, {"status", a.status}};
}

HttpCannedReply AccountServer::userInfo(const HttpRequestSeen &r)
{
    const auto a = accountOf(r);
    if (!a)
        return unauthorised();
    return ok(accountJson(*a, QString::fromUtf8(r.header("itoken"))));
}

// Reads form fields, where the other posting handlers read JSON. The name field may hold either
// the user name or the email, and each success issues a new token.
HttpCannedReply AccountServer::login(const HttpRequestSeen &r)
{
    const QString name = QString::fromUtf8(r.formField("name"));
    const QString pwd = QString::fromUtf8(r.formField("pwd"));
    for (const Account &a : m_accounts) {
        if ((a.name == name || a.email == name) && a.pwd == pwd)
            return ok(accountJson(a, signIn(a.id)));
    }
    return refused(QStringLiteral("用户名或密码错误"));
}

HttpCannedReply AccountServer::registerAccount(const HttpRequestSeen &r)
{
    const QJsonObject o = r.json();
    const QString name = o.value("name").toString();
    const QString email = o.value("email").toString();
    if (name.isEmpty() || o.value("pwd").toString().isEmpty() || email.isEmpty())
        return refused(QStringLiteral("参数不完整"));
    // The isEmpty test matters: an address with no code sent yields an empty string, and so does a
    // request without emailCode, so the comparison alone would let the two match.
    if (m_emailCodes.value(email).isEmpty() || m_emailCodes.value(email) != o.value("emailCode").toString())
        return refused(QStringLiteral("验证码错误"));
    for (const Account &a : m_accounts) {
        if (a.name == name)
            return refused(QStringLiteral("用户名已存在"));
        if (a.email == email)
            return refused(QStringLiteral("邮箱已被注册"));
    }
    // The code is used up only once every check has passed, so a refusal for a taken name leaves
    // it valid for another try.
    m_emailCodes.remove(email);
    addAccount(name, o.value("pwd").toString(), email);
    return ok();
}

HttpCannedReply AccountServer::sendCode(const HttpRequestSeen &r)
{
    const QString email = r.queryValue(QStringLiteral("email"));
    if (!email.contains(QLatin1Char('@')))
        return refused(QStringLiteral("邮箱格式不正确"));
    ++m_codeCounter;
    // Yields six digits, from 100000 to 999999, in a repeatable order: a counter of 1 gives 107919
    // and 2 gives 115838. A second request for the same address replaces its earlier code.
    m_emailCodes.insert(email, QString::number(100000 + (m_codeCounter * 7919) % 900000));
    return ok();
}

HttpCannedReply AccountServer::updateEmail(const HttpRequestSeen &r)
{
    const QJsonObject o = r.json();
    const QString email = o.value("email").toString();
    const QString newEmail = o.value("newEmail").toString();
    // Points into m_accounts, so nothing may be added to or removed from that list before the
    // email is written below.
    Account *target = nullptr;
    // One pass finds the account and looks for a clash. Testing the current address first means
    // that an account whose new email equals its old one does not clash with itself.
    for (Account &a : m_accounts) {
        if (a.email == email)
            target = &a;
        else if (a.email == newEmail)
            return refused(QStringLiteral("新邮箱已被绑定"));
    }
    if (!target)
        return refused(QStringLiteral("邮箱未绑定账号"));
    // Both addresses must be proved, each with its own code, and both codes are kept if either is
    // wrong.
    if (m_emailCodes.value(email).isEmpty() || m_emailCodes.value(email) != o.value("code").toString()
        || m_emailCodes.value(newEmail).isEmpty() || m_emailCodes.value(newEmail) != o.value("newCode").toString())
        return refused(QStringLiteral("验证码错误"));
    m_emailCodes.remove(email);
    m_emailCodes.remove(newEmail);
    target->email = newEmail;
    return ok();
}

HttpCannedReply AccountServer::updatePwd(const HttpRequestSeen &r)
{
    const QJsonObject o = r.json();
    const QString email = o.value("email").toString();
    // The account is found by email alone, with no token needed; the code sent to that address
    // stands in for the sign-in.
    for (Account &a : m_accounts) {
        if (a.email != email)
            continue;
        if (m_emailCodes.value(email).isEmpty() || m_emailCodes.value(email) != o.value("code").toString())
            return refused(QStringLiteral("验证码错误"));
        m_emailCodes.remove(email);
        a.pwd = o.value("password").toString();
        return ok();
    }
    return refused(QStringLiteral("邮箱未绑定账号"));
}

QList<AccountServer::Backup> AccountServer::backups(qint64 userId) const
{
    QList<Backup> own;
    for (const Backup &b : m_backups) {
        if (b.userId == userId)
            own.append(b);
    }
    return own;
}

QString AccountServer::addBackup(qint64 userId, const QString &content, const QString &numberContent,
                                 const QString &id)
{
    Backup b;
    b.id = id.isEmpty() ? QString::number(m_nextBackup) : id;
    // Advances even when the caller gives an id, so createAt still moves on. With the counter at
    // 5, a backup without an id becomes "5" and is stamped 08:06:00; the minute starts again at 00
    // after 59.
    ++m_nextBackup;
    b.userId = userId;
    b.content = content;
    b.numberContent = numberContent;
    b.createAt = QStringLiteral("2026-01-01T08:%1:00").arg(m_nextBackup % 60, 2, 10, QLatin1Char('0'));
    m_backups.append(b);
    return b.id;
}

HttpCannedReply AccountServer::listBackups(const HttpRequestSeen &r)
{
    const auto a = accountOf(r);
    if (!a)
        return unauthorised();
    QJsonArray list;
    for (const Backup &b : backups(a->id)) {
        list.append(QJsonObject{{"id", b.id}, {"userId", a->id}, {"content", b.content}, {"createAt", b.createAt}, {"numberContent", b.numberContent}});
    }
    return ok(list);
}

HttpCannedReply AccountServer::upload(const HttpRequestSeen &r)
{
    const auto a = accountOf(r);
    if (!a)
        return unauthorised();
    const QJsonObject o = r.json();
    // Tests the type, not the length: an empty string is accepted, while a missing or non-string
    // field is refused instead of being stored as empty text.
    if (!o.value("content").isString() || !o.value("numberContent").isString())
        return refused(QStringLiteral("参数不完整"));
    addBackup(a->id, o.value("content").toString(), o.value("numberContent").toString());
    return ok();
}

HttpCannedReply AccountServer::oneBackup(const HttpRequestSeen &r, const QString &id)
{
    const auto a = accountOf(r);
    if (!a)
        return unauthorised();
    for (const Backup &b : m_backups) {
        // Another user's backup is refused with the same message as an id that does not exist.
        if (b.id == id && b.userId == a->id)
            return ok(QJsonObject{{"content", b.content}});
    }
    return refused(QStringLiteral("备份不存在"));
}

// Appends at the end of the market, whereas marketShare() puts new entries first, so the order of
// calls here is the order marketPage() lists them in. The class is not checked against
// m_categories.
QString AccountServer::addMarketEntry(qint64 userId, qint64 classId, const QString &title, const QString &content,
                                      const QString &remark, const QString &syncCommandId)
{
    MarketEntry e;
    e.id = QStringLiteral("m%1").arg(m_nextEntry++);
    e.userId = userId;
    e.classId = classId;
    e.title = title;
    e.remark = remark;
    e.content = content;
    e.createTime = AccountServerTime;
    e.syncCommandId = syncCommandId.isEmpty() ? QStringLiteral("cmd-%1").arg(e.id) : syncCommandId;
    m_market.append(e);
    return e.id;
}

bool AccountServer::hasUsed(qint64 userId, const QString &entryId) const
{
    // The key is "user/entry", such as "3/m2". marketUse() and marketUnUse() build it the same
    // way, so the three must change together.
    return m_uses.contains(QStringLiteral("%1/%2").arg(userId).arg(entryId));
}

// A viewer of 0 means nobody is signed in, which makes both "myself" and "use" false. An unknown
// class or sharer gives an empty name.
QJsonObject AccountServer::marketJson(const MarketEntry &e, qint64 viewer) const
{
    QString className;
    for (const QJsonValue &c : m_categories) {
        if (c.toObject().value("id").toInteger() == e.classId)
            className = c.toObject().value("name").toString();
    }
    const auto sharer = account(e.userId);
    return {{"id", e.id},
            {"parentId", 0},
            {"userId", e.userId},
            {"classId", e.classId},
            {"title", e.title},
            {"remark", e.remark},
            {"content", e.content},
            {"share", 1},
            {"score", 0},
            {"useNum", e.useNum},
            {"likeNum", 0},
            {"createTime", e.createTime},
            {"updateTime", e.createTime},
            {"deleted", 0},
            {"commandClassName", className},
            {"myself", viewer != 0 && viewer == e.userId},
            {"use", viewer != 0 && hasUsed(viewer, e.id)},
            {"like", false},
            {"userName", sharer ? sharer->name : QString()},
            {"syncCommandId", e.syncCommandId}};
}

HttpCannedReply AccountServer::marketPage(const HttpRequestSeen &r)
{
    const auto viewerAccount = accountOf(r);
    const qint64 viewer = viewerAccount ? viewerAccount->id : 0;
    // A missing or unreadable number reads as 0 and is raised to 1, so such a request gets the
    // first page with a single record.
    const int current = qMax(1, r.queryValue(QStringLiteral("current")).toInt());
    const int size = qMax(1, r.queryValue(QStringLiteral("size")).toInt());
    const qint64 classId = r.queryValue(QStringLiteral("classId")).toLongLong();
    const QString keyword = r.queryValue(QStringLiteral("keyword"));
    QList<MarketEntry> matching;
    for (const MarketEntry &e : m_market) {
        // Class 1 selects the viewer's own entries whatever their category. Without a sign-in it
        // matches nothing, so the reply is an empty page and not a 401.
        if (classId == 1 && (viewer == 0 || e.userId != viewer))
            continue;
        if (classId > 1 && e.classId != classId)
            continue;
        if (!keyword.isEmpty() && !e.title.contains(keyword, Qt::CaseInsensitive)
            && !e.content.contains(keyword, Qt::CaseInsensitive) && !e.remark.contains(keyword, Qt::CaseInsensitive))
            continue;
        matching.append(e);
    }
    QJsonArray records;
    // With 7 matches and size 3, page 3 starts at index 6 and holds one record, while total stays
    // 7. A page past the end is empty. Widening before the multiplication keeps a large page
    // number from overflowing int.
    for (qsizetype i = qsizetype(current - 1) * size; i < matching.size() && records.size() < size; ++i)
        records.append(marketJson(matching[i], viewer));
    return ok(QJsonObject{{"records", records}, {"total", qint64(matching.size())}, {"current", current}, {"size", size}});
}

HttpCannedReply AccountServer::marketUse(const HttpRequestSeen &r)
{
    const auto a = accountOf(r);
    if (!a)
        return unauthorised();
    const QJsonObject o = r.json();
    const QString entryId = o.value("commandId").toString();
    for (MarketEntry &e : m_market) {
        if (e.id != entryId)
            continue;
        const QString key = QStringLiteral("%1/%2").arg(a->id).arg(e.id);
        // Counts each user once per entry, however often the request is repeated.
        if (!m_uses.contains(key)) {
            m_uses.insert(key);
            ++e.useNum;
        }
        // Remembers which entry the client's local id stands for, as marketUnUse() receives only
        // that id. If user 3 takes m2 as "c9", m_uses holds "3/m2" and this map leads from "3/c9"
        // to "m2".
        m_useLocalIds.insert(QStringLiteral("%1/%2").arg(a->id).arg(o.value("syncCommandId").toString()), e.id);
        return ok();
    }
    return refused(QStringLiteral("命令不存在"));
}

HttpCannedReply AccountServer::marketDelete(const HttpRequestSeen &r, const QString &syncCommandId)
{
    const auto a = accountOf(r);
    if (!a)
        return unauthorised();
    for (qsizetype i = 0; i < m_market.size(); ++i) {
        // Matches the sharer's own syncCommandId, not the market id, and only among the caller's
        // entries, as two users may share under the same one.
        if (m_market[i].userId == a->id && m_market[i].syncCommandId == syncCommandId) {
            m_market.removeAt(i);
            return ok();
        }
    }
    return refused(QStringLiteral("命令不存在"));
}

HttpCannedReply AccountServer::marketShare(const HttpRequestSeen &r)
{
    const auto a = accountOf(r);
    if (!a)
        return unauthorised();
    const QJsonObject o = r.json();
    const qint64 classId = o.value("classId").toInteger();
    bool known = false;
    for (const QJsonValue &c : m_categories)
        known = known || c.toObject().value("id").toInteger() == classId;
    // A missing classId reads as 0 and is refused here, as is 1, which marketPage() keeps for the
    // viewer's own entries.
    if (!known)
        return refused(QStringLiteral("分类不存在"));
    const QString syncCommandId = o.value("syncCommandId").toString();
    for (const MarketEntry &e : m_market) {
        if (e.userId == a->id && e.syncCommandId == syncCommandId)
            return refused(QStringLiteral("该命令已分享"));
    }
    MarketEntry e;
    e.id = QStringLiteral("m%1").arg(m_nextEntry++);
    e.userId = a->id;
    e.classId = classId;
    e.title = o.value("title").toString();
    e.content = o.value("content").toString();
    e.createTime = AccountServerTime;
    e.syncCommandId = syncCommandId;
    m_market.prepend(e); // newest first
    return ok();
}

HttpCannedReply AccountServer::marketUnUse(const HttpRequestSeen &r, const QString &localId)
{
    const auto a = accountOf(r);
    if (!a)
        return unauthorised();
    const QString localKey = QStringLiteral("%1/%2").arg(a->id).arg(localId);
    // take() also removes the link, so repeating the request finds nothing and leaves useNum
    // alone, yet still gets ok().
    const QString entryId = m_useLocalIds.take(localKey);
    // The count drops only if the use was still recorded. Two local ids for one entry count as one
    // use, so undoing the second does not lower it again.
    if (!entryId.isEmpty() && m_uses.remove(QStringLiteral("%1/%2").arg(a->id).arg(entryId))) {
        for (MarketEntry &e : m_market) {
            if (e.id == entryId)
                e.useNum = qMax(0, e.useNum - 1);
        }
    }
    return ok();
}

void AccountServer::setVersion(int versNum, const QString &note)
{
    m_versNum = versNum;
    m_versionNote = note;
}

// Used for both the download link and the route that serves it, so the two stay in step: version
// 12 gives "/files/TavrixSetup-12.exe".
QString AccountServer::installerPath() const
{
    return QStringLiteral("/files/TavrixSetup-%1.exe").arg(m_versNum);
}

// Queues one reply; ai() uses them up in the order they were added, one for each request.
void AccountServer::scriptAi(QList<StreamPiece> pieces, bool cutOff)
{
    m_aiScripts.append({std::move(pieces), cutOff});
}

HttpCannedReply AccountServer::ai(const HttpRequestSeen &r)
{
    // Recorded before a reply is chosen, so questions answered with the default text are kept too.
    // No sign-in is asked for.
    m_aiQuestions.append(r.json().value("question").toString());
    // With no script left, the reply is a single event; the blank line at its end is what
    // completes an event in the stream format.
    if (m_aiScripts.isEmpty())
        return HttpCannedReply::eventStream({{0, QByteArrayLiteral("data: 你好\n\n")}});
    const auto [pieces, cutOff] = m_aiScripts.takeFirst();
    return HttpCannedReply::eventStream(pieces, cutOff);
}

} // namespace tavrix::test
