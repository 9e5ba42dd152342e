#include "FileExplorer.h"

#include "ExternalPrograms.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QFileInfo>
#include <QUrl>

namespace tavrix {

namespace {

void openHoldingFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const Result<void> opened = openWithDefaultProgram(folder);
    if (!opened)
        qWarning().noquote() << "Cannot open the folder" << folder << ":" << opened.error().message;
}

} // namespace

void showInFileExplorer(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openHoldingFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher *done) {
        const QDBusPendingReply<> reply = *done;
        if (reply.isError()) {
            qDebug().noquote() << "No file manager answered on the session bus:" << reply.error().message();
            openHoldingFolder(path);
        }
        done->deleteLater();
    });
}

} // namespace tavrix
