#pragma once

#include "platform/common/Result.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class QMessageBox;

namespace tavrix {

class MyApp;

// The start-up body: everything the screens rely on, in a fixed order, before the app
// root is built. A step that fails ends start-up there with a message and a non-zero exit
// code; the window never opens on a store it cannot use.
class StartUp {
public:
    StartUp();
    ~StartUp();

    // How a failure is told to the user; a modal message box unless a test replaces it.
    void setMessenger(std::function<void(const QString &)> tell) { m_tell = std::move(tell); }

    // Runs the body. 0 when the window is up; otherwise the exit code the program ends with.
    QCoro::Task<int> run();

    MyApp *app() const { return m_app.get(); }

    // The modal box a start-up message is shown in: the app's theme, one "确定" button.
    static std::unique_ptr<QMessageBox> messageBox(const QString &text);

private:
    int fail(const QString &what, const Error &error);

    std::function<void(const QString &)> m_tell;
    std::unique_ptr<MyApp> m_app;
};

// The text shown when another Tavrix holds the data folder.
inline constexpr const char *AlreadyRunningText = "Tavrix 已在运行";
inline constexpr int AlreadyRunningExitCode = 3;
inline constexpr int StartUpFailedExitCode = 1;

} // namespace tavrix
