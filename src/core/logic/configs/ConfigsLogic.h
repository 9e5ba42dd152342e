#pragma once

#include "ConfigsState.h"
#include "platform/common/Result.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace tavrix {

class ActiveStatusServiceLogic;
class ActiveStatusState;

// The settings page's controller, a process-wide singleton that the host list registers
// first at start-up. It holds the chat-group QR codes and the partners the page shows and
// carries the update check: a newer release than this build, unless the user skipped it,
// is downloaded into a folder of our own (0700) and offered.
//
// It never talks to the account server itself: start-up hands it the three calls it
// needs, and the view the way an offer is shown. The installer comes through a client of
// its own, which never carries the account's token.
class ConfigsLogic {
public:
    // This build's release number, compared with the server's "versNum". The version text
    // the page shows takes no part in it.
    static constexpr qint64 BuildVersion = 12;
    // The lists are first fetched this long after the logic is made.
    static constexpr int ListsDelayMs = 3000;
    // A transfer with no bytes moving for this long fails.
    static constexpr int StallTimeoutMs = 5000;
    // The most an installer may be when the server declares no size.
    static constexpr qint64 DefaultDownloadCeiling = qint64(512) * 1024 * 1024;

    // The account-server calls of the settings, each giving the "data" of a reply whose
    // "success" is true, or nothing (no reply, or a refusal).
    using ServerCall = std::function<QCoro::Task<std::optional<QJsonValue>>()>;
    struct ServerCalls {
        ServerCall getNewVersion;
        ServerCall getGroupQrcode;
        ServerCall getFriendsLogo;
    };
    static void setServerCalls(ServerCalls calls);

    // A downloaded release ready to be offered.
    struct UpdateOffer {
        QString filePath;
        qint64 versNum = 0;
        QString note;
    };
    using OfferHandler = std::function<void(const UpdateOffer &offer)>;
    // What a finished download does; the settings screen shows its overlay here.
    static void setOfferHandler(OfferHandler handler);

    using OnError = std::function<void(const Error &failure)>;
    using OnProgress = std::function<void(qint64 received, qint64 total)>;
    using OnDone = std::function<void(const QString &path)>;

    ConfigsLogic();
    ~ConfigsLogic();

    // Schedules the first fetch of both lists.
    void onInit();

    // Replace their list with the server's; a failed request or a "data" that is not a
    // list of well-formed entries keeps the list as it was.
    QCoro::Task<void> getQRCodes();
    QCoro::Task<void> getFriendsLogo();

    // Checks for a newer release; a manual check tells the user when there is none and
    // when the download fails. Nobody waits for it.
    QCoro::Task<void> checkUpdate(bool manual);

    // Downloads an https address (http only from this machine) into downloadFolder() under
    // its last path segment made a safe file name (downloadTarget), replacing a file of
    // that name only once the download is complete. The transfer stops, and fails, past
    // the size the server declared or, without one, past the ceiling, and when no byte
    // moves for StallTimeoutMs. Exactly one of onError and onDone is called at the end.
    QCoro::Task<void> downloadFile(QString url, OnError onError, OnProgress onProgress, OnDone onDone);

    // Where downloadFile puts the file of that address, or nothing when it is neither an
    // https address nor an http one to this machine. The name keeps letters and digits of
    // ASCII and "._+-" of the last path segment, every other character made "_", leading
    // dots dropped, at most 100 characters; "Tavrix-update" when nothing is left.
    static std::optional<QString> downloadTarget(const QString &url);
    // The folder of downloaded installers: ours alone, in the user's cache folder.
    static QString downloadFolder();

    // The largest download without a declared size (tests lower it).
    void setDownloadCeiling(qint64 bytes) { m_downloadCeiling = bytes; }

    // How many checks were asked for, so callers' tests can see the silent check ran once.
    int checkUpdateCalls() const { return m_checkUpdateCalls; }

    const std::shared_ptr<ConfigsState> state;
    const std::shared_ptr<ActiveStatusState> activeStatusState;

private:
    QCoro::Task<void> fetchList(ServerCall ServerCalls::*which, bool qrCodes);
    // The release the user chose to skip; 0 when none is stored.
    QCoro::Task<qint64> skippedVersion();

    std::shared_ptr<ActiveStatusServiceLogic> m_activeStatusLogic;
    std::unique_ptr<QNetworkAccessManager> m_downloadService;
    std::unique_ptr<QTimer> m_listsTimer;
    int m_checkUpdateCalls = 0;
    qint64 m_downloadCeiling = DefaultDownloadCeiling;
};

} // namespace tavrix
