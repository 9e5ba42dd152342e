/*
 * Builds a private home folder and the environment that sends a started program into it, and reads
 * a benchmark's command line. The folders made on disk and the paths put into the variables are
 * two separate lists that must agree. A flag without a value after it falls back to the default.
 */
#include "ProgramHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tavrix::bench {

void makeProgramHome(const QString &root)
{
    for (const char *sub : {"Documents", "Downloads", ".config", ".local/share", ".cache", "run", "tmp"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    // Mode 0700, which the XDG rules demand of a runtime folder.
    QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment programHomeEnvironment(const QString &root)
{
    // DISPLAY and the rest of the caller's environment carry over, apart from what is overridden
    // or removed below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), root + QStringLiteral("/Documents"));
    env.insert(QStringLiteral("XDG_DOWNLOAD_DIR"), root + QStringLiteral("/Downloads"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("TAVRIX_SERVER_URL"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + root + QStringLiteral("/run/no-bus"));
    return env;
}

QString programPath(const QStringList &args)
{
    // Index 0 is the benchmark itself and -1 means absent, so both are excluded.
    if (const qsizetype at = args.indexOf(QStringLiteral("--program")); at > 0 && at + 1 < args.size())
        return args.at(at + 1);
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/tavrix")).absoluteFilePath();
}

int option(const QStringList &args, const QString &name, int fallback)
{
    // Text that is no number reads as 0 and becomes 1, not the fallback: "--runs x" gives 1.
    if (const qsizetype at = args.indexOf(name); at > 0 && at + 1 < args.size())
        return std::max(1, args.at(at + 1).toInt());
    return fallback;
}

} // namespace tavrix::bench
