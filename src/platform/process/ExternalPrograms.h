#pragma once

#include "platform/common/Result.h"

#include <QString>
#include <QUrl>

#include <functional>

// Handing files, programs and addresses to the system. Local programs start with an
// argument list, never through a shell, so a path full of spaces, quotes or ";" is one
// path and nothing else.
namespace tavrix {

// Asks the system to open the file with the program associated with its type. The path
// travels as one file URL; returns once the request is made, without waiting for the
// program. Fails when the system cannot make the request.
Result<void> openWithDefaultProgram(const QString &path);

// Starts the program at that path with no arguments, not through a shell, and does not
// wait for it. A relative path is taken from the working folder, never from PATH. Its standard output is printed as UTF-8 text as it arrives; "External app
// started" is printed once it runs, "Error: " and the reason when it cannot start.
void startExternalApp(const QString &path);

// Whether openUrl hands this address on: only web addresses (http and https, with a host).
bool isOpenableUrl(const QUrl &url);

// What opens an address outside the program; the system's default handler unless a test
// puts another in.
using UrlOpener = std::function<bool(const QUrl &)>;
UrlOpener systemUrlOpener();

// Opens a web address in the system's default handler. Anything else, an address that
// does not parse included, fails with "无法打开 URL: " and the text.
Result<void> openUrl(const QString &text, const UrlOpener &opener = systemUrlOpener());

} // namespace tavrix
