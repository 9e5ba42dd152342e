#include "RecordStoreHelper.h"

#include "BoxBase.h"
#include "platform/common/OwnerOnly.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tavrix {

RecordStoreHelper &RecordStoreHelper::instance()
{
    static RecordStoreHelper helper;
    return helper;
}

QString RecordStoreHelper::dataFolderFor(const QString &currentFolder, const QString &documentsFolder, bool windows)
{
    QString base = documentsFolder;
    if (windows && !currentFolder.startsWith(QLatin1String("C:")))
        base = currentFolder;
    return QDir(base).filePath(QStringLiteral("Tavrix"));
}

QString RecordStoreHelper::dataFolder()
{
#ifdef Q_OS_WIN
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    return dataFolderFor(QDir::toNativeSeparators(QDir::currentPath()),
                         QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), windows);
}

void RecordStoreHelper::initStore()
{
    const QString folder = dataFolder();
    qCDebug(lcStore).noquote() << QStringLiteral("持久化文件目录: ") + QFileInfo(folder).absoluteFilePath();
    initStore(folder);
}

void RecordStoreHelper::initStore(const QString &folder)
{
    // What an earlier version (or a wide umask) left readable by others is narrowed before
    // anything is read or written: the boxes hold addresses, user names and notes.
    if (!OwnerOnly::makePrivateFolder(folder))
        qWarning().noquote() << QStringLiteral("Could not make the data folder private: ") + folder;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : files)
        OwnerOnly::narrow(QDir(folder).filePath(name));
    m_store = std::make_unique<RecordStore>(folder, m_adapters);
    // What is queued for the box files reaches them while the application still stands:
    // the store itself goes among the last statics at exit, after the logging it reports
    // failures with.
    static bool drainsAtQuit = false;
    if (QCoreApplication *app = QCoreApplication::instance(); app && !drainsAtQuit) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { BoxFile::waitForQueuedWrites(); });
        drainsAtQuit = true;
    }
}

} // namespace tavrix
