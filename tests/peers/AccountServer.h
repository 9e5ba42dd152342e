#pragma once

#include "HttpStandIn.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tavrix::test {

// The state and the answers of the whole account server, for HttpStandIn: accounts with
// their tokens, e-mail codes (read by the test instead of a mailbox), cloud backups, the
// command market with its categories and per-account "myself"/"use", the notice, the
// partners and QR codes, the version record with its installer, "/download/12" and "/ai"
// as a scripted event stream. Every reply is the server's envelope; an endpoint that
// needs an account answers a missing, unknown or stale token with the code "401".
class AccountServer {
public:
    struct Account {
        qint64 id = 0;
        QString name;
        QString pwd;
        QString email;
        QString createAt;
        int status = 1;
    };
    struct Backup {
        QString id;
        qint64 userId = 0;
        QString content;
        QString numberContent;
        QString createAt;
    };
    struct MarketEntry {
        QString id;
        qint64 userId = 0;
        qint64 classId = 0;
        QString title;
        QString remark;
        QString content;
        int useNum = 0;
        QString createTime;
        QString syncCommandId;
    };

    explicit AccountServer(std::function<QString()> baseUrl);

    std::optional<HttpCannedReply> answer(const HttpRequestSeen &request);

    // Accounts. addAccount returns the new id; signIn issues a token as a log-in would.
    qint64 addAccount(const QString &name, const QString &pwd, const QString &email);
    QString signIn(qint64 userId);
    // The token stops being valid: requests with it get the code "401".
    void expireToken(const QString &token);
    std::optional<Account> account(qint64 id) const;
    std::optional<Account> accountByName(const QString &name) const;
    // The last code mailed to an address (empty when none was asked for).
    QString emailCode(const QString &email) const { return m_emailCodes.value(email); }

    // Backups of an account, oldest first.
    QList<Backup> backups(qint64 userId) const;
    // An empty id gives the next number; a test may give one of its own ("a/b").
    QString addBackup(qint64 userId, const QString &content, const QString &numberContent,
                      const QString &id = QString());

    // The market: categories and entries are seeded; the test may add more.
    QList<MarketEntry> &marketEntries() { return m_market; }
    // Puts an entry at the end of the market and returns its id.
    QString addMarketEntry(qint64 userId, qint64 classId, const QString &title, const QString &content,
                           const QString &remark = QString(), const QString &syncCommandId = QString());
    bool hasUsed(qint64 userId, const QString &entryId) const;
    QJsonArray &marketCategories() { return m_categories; }

    QJsonObject &notice() { return m_notice; }
    QJsonArray &partners() { return m_partners; }
    QJsonArray &qrCodes() { return m_qrCodes; }

    // The newest release; its "downUrl" is installerPath() on the stand-in.
    void setVersion(int versNum, const QString &note = QStringLiteral("修复若干问题"));
    int versNum() const { return m_versNum; }
    QByteArray &installer() { return m_installer; }
    QString installerPath() const;
    // Fields laid over the version record as sent ("downUrl", "note", ...), for replies
    // the real server should never give.
    QJsonObject &versionOverrides() { return m_versionOverrides; }

    // Scripts the answers of the next requests to "/ai", one script per request; without
    // a script "/ai" answers one short event.
    void scriptAi(QList<StreamPiece> pieces, bool cutOff = false);
    QStringList aiQuestions() const { return m_aiQuestions; }

private:
    // The last path segment of the request, percent-decoded.
    static QString lastSegment(const HttpRequestSeen &request);
    std::optional<Account> accountOf(const HttpRequestSeen &request) const;
    QJsonObject accountJson(const Account &account, const QString &token) const;
    QJsonObject marketJson(const MarketEntry &entry, qint64 viewer) const;
    static HttpCannedReply ok(const QJsonValue &data = QJsonValue());
    static HttpCannedReply refused(const QString &message);
    static HttpCannedReply unauthorised();

    HttpCannedReply userInfo(const HttpRequestSeen &r);
    HttpCannedReply login(const HttpRequestSeen &r);
    HttpCannedReply registerAccount(const HttpRequestSeen &r);
    HttpCannedReply sendCode(const HttpRequestSeen &r);
    HttpCannedReply updateEmail(const HttpRequestSeen &r);
    HttpCannedReply updatePwd(const HttpRequestSeen &r);
    HttpCannedReply listBackups(const HttpRequestSeen &r);
    HttpCannedReply upload(const HttpRequestSeen &r);
    HttpCannedReply oneBackup(const HttpRequestSeen &r, const QString &id);
    HttpCannedReply marketPage(const HttpRequestSeen &r);
    HttpCannedReply marketUse(const HttpRequestSeen &r);
    HttpCannedReply marketDelete(const HttpRequestSeen &r, const QString &syncCommandId);
    HttpCannedReply marketShare(const HttpRequestSeen &r);
    HttpCannedReply marketUnUse(const HttpRequestSeen &r, const QString &localId);
    HttpCannedReply ai(const HttpRequestSeen &r);

    std::function<QString()> m_baseUrl;
    QList<Account> m_accounts;
    qint64 m_nextId = 1001;
    QHash<QString, qint64> m_tokens;
    QSet<QString> m_staleTokens;
    QHash<QString, QString> m_emailCodes;
    int m_codeCounter = 0;
    QList<Backup> m_backups;
    int m_nextBackup = 1;
    QJsonArray m_categories;
    QList<MarketEntry> m_market;
    QSet<QString> m_uses;                  // "<userId>/<entryId>"
    QHash<QString, QString> m_useLocalIds; // "<userId>/<localId>" -> entry id
    int m_nextEntry = 1;
    QJsonObject m_notice;
    QJsonArray m_partners;
    QJsonArray m_qrCodes;
    int m_versNum = 12;
    QString m_versionNote;
    QByteArray m_installer;
    QJsonObject m_versionOverrides;
    QList<QPair<QList<StreamPiece>, bool>> m_aiScripts;
    QStringList m_aiQuestions;
};

} // namespace tavrix::test
