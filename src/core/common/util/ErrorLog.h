#pragma once

#include <QString>

namespace tavrix {

// The error log: "error_logs.log" in the folder "Tavrix" of the user's Documents folder,
// whatever the data folder is. Each uncaught error appends one record: the local time in
// extended ISO-8601, a newline, the message (heading line, text, stack trace), two newlines.
QString errorLogPath();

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
