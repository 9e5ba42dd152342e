#include "ErrorLog.h"

#include "platform/common/OwnerOnly.h"
#include "platform/common/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// The log's own course ("进入", "日志已写入"): off unless QT_LOGGING_RULES turns it on.
// Its failures are always told.
Q_LOGGING_CATEGORY(lcErrorLog, "tavrix.errorlog", QtInfoMsg)

namespace tavrix {

namespace {

QtMessageHandler previousHandler = nullptr;
std::atomic<qint64> logLimit{DefaultErrorLogLimit};
// Errors may be reported from any thread: one roll-over at a time, so that a second one
// cannot move a log of one record over the older log just made.
std::mutex logMutex;

int openLog(const QString &path)
{
    // Owner-only: an error text may name hosts, paths and commands.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// Console output of the log itself goes straight to stderr: going through qDebug from
// inside the message handler would call the handler again.
void console(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void trace(const QString &text)
{
    if (lcErrorLog().isDebugEnabled())
        console(text);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    if (type == QtCriticalMsg || type == QtFatalMsg)
        reportUncaughtError(ToolkitErrorLabel, message, currentStackTrace());
}

void onTerminate()
{
    QString text = QStringLiteral("terminate called without an active exception");
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            text = QString::fromLocal8Bit(e.what());
        } catch (...) {
            text = QStringLiteral("unknown exception");
        }
    }
    reportUncaughtException(text);
    std::abort();
}

} // namespace

QString errorLogPath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).filePath(QStringLiteral("Tavrix/error_logs.log"));
}

QString olderErrorLogPath()
{
    return errorLogPath() + QStringLiteral(".1");
}

qint64 errorLogLimit()
{
    return logLimit.load();
}

void setErrorLogLimit(qint64 bytes)
{
    logLimit.store(bytes);
}

void logErrorToFile(const QString &message)
{
    trace(QStringLiteral("进入"));
    const QString path = errorLogPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!OwnerOnly::makeFolder(folder)) {
        console(QStringLiteral("写入日志时出错: cannot create ") + folder);
        return;
    }
    const QDateTime now = Clock::now();
    const QByteArray record = (now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('\n') + message
                               + QStringLiteral("\n\n"))
                                  .toUtf8();
    // O_APPEND with one write keeps each record whole even when errors come close together.
    const std::lock_guard lock(logMutex);
    int fd = openLog(path);
    if (fd < 0) {
        console(QStringLiteral("写入日志时出错: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size + record.size() > logLimit.load()) {
        ::close(fd);
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(olderErrorLogPath()).constData()) != 0)
            console(QStringLiteral("写入日志时出错: ") + QString::fromLocal8Bit(std::strerror(errno)));
        fd = openLog(path);
        if (fd < 0) {
            console(QStringLiteral("写入日志时出错: ") + QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
    }
    OwnerOnly::narrow(fd); // a log of an earlier version may be wider
    const ssize_t written = ::write(fd, record.constData(), static_cast<size_t>(record.size()));
    const int err = errno;
    ::close(fd);
    if (written != record.size()) {
        console(QStringLiteral("写入日志时出错: ") + QString::fromLocal8Bit(std::strerror(err)));
        return;
    }
    trace(QStringLiteral("日志已写入: ") + path);
}

QString currentStackTrace()
{
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    char **symbols = ::backtrace_symbols(frames, count);
    QString trace;
    for (int i = 1; symbols && i < count; ++i)
        trace += QStringLiteral("#%1 %2\n").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return trace.trimmed();
}

void reportUncaughtError(const QString &label, const QString &text, const QString &stackTrace)
{
    logErrorToFile(label + QStringLiteral(" Error:\n") + text + QLatin1Char('\n') + stackTrace);
}

void installErrorHooks()
{
    previousHandler = qInstallMessageHandler(messageHandler);
    std::set_terminate(onTerminate);
}

void reportUncaughtException(const QString &text)
{
    console(UncaughtErrorLabel + QStringLiteral(" Error: ") + text);
    const QString trace = currentStackTrace();
    console(QStringLiteral("StackTrace: ") + trace);
    reportUncaughtError(UncaughtErrorLabel, text, trace);
}

} // namespace tavrix
