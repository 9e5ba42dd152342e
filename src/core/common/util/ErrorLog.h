#pragma once

#include <QString>

namespace tavrix {

// The error log: "error_logs.log" in the folder "Tavrix" of the user's Documents folder,
// whatever the data folder is. Each uncaught error appends one record: the local time in
// extended ISO-8601, a newline, the message (heading line, text, stack trace), two newlines.
QString errorLogPath();

// The older log, "error_logs.log.1" beside it: when a record would take the log past its
// size limit, the log replaces the older one and the record begins a new log. A program
// that keeps failing therefore keeps at most about twice the limit on disk.
QString olderErrorLogPath();

inline constexpr qint64 DefaultErrorLogLimit = 1024 * 1024;

// The size limit of the log (DefaultErrorLogLimit unless changed, as tests do).
qint64 errorLogLimit();
void setErrorLogLimit(qint64 bytes);

// Appends one record with a single write; never throws, and a failure is only printed.
void logErrorToFile(const QString &message);

// The two sources of uncaught errors and their heading lines.
inline const QString ToolkitErrorLabel = QStringLiteral("Qt");
inline const QString UncaughtErrorLabel = QStringLiteral("Runtime");

// The current call stack as text, one frame a line.
QString currentStackTrace();

// Formats and logs one uncaught error of the given source.
void reportUncaughtError(const QString &label, const QString &text, const QString &stackTrace);

// An uncaught exception: its two console lines (the error, then the stack trace), then
// its record in the log.
void reportUncaughtException(const QString &text);

// Installs the two hooks: Qt's critical and fatal messages, and uncaught exceptions
// (std::terminate). Exceptions escaping an event handler reach reportUncaughtError through
// the application object (see the view's Application).
void installErrorHooks();

} // namespace tavrix
