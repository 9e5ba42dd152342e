#pragma once

#include "platform/common/Result.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

#include <chrono>

namespace tavrix::secrets {
class KeyStore;
}

namespace tavrix {

class MyApp;
class SingleInstance;

// The start-up body: everything the screens rely on, in a fixed order, before the app
// root is built. A step that fails ends start-up there with a message and a non-zero exit
// code; the window never opens on a store it cannot use.
class StartUp {
public:
    StartUp();
    ~StartUp();

    // How a failure is told to the user; a modal message box unless a test replaces it.
    void setMessenger(std::function<void(const QString &)> tell) { m_tell = std::move(tell); }
    // The places the master key is looked for; the system keychain and the key file of
    // the configuration folder unless a test gives others. Both must outlive run().
    void setKeyStores(secrets::KeyStore *keychain, secrets::KeyStore *keyFile)
    {
        m_keychain = keychain;
        m_keyFile = keyFile;
    }

    // Runs the body. 0 when the window is up with its first page, or when another Tavrix on
    // the same data folder has brought its window forward instead (windowUp() tells them
    // apart); otherwise the exit code the program ends with.
    QCoro::Task<int> run();

    MyApp *app() const { return m_app.get(); }
    // Whether run() put this process's window up; false after a hand-over to another Tavrix.
    bool windowUp() const { return m_app != nullptr; }
    // Answers a second start on the same data folder; null until the folder is held.
    SingleInstance *instance() const { return m_instance.get(); }
    // How long a start that finds the data folder taken waits for its holder to answer:
    // one that has just taken it listens a moment later.
    static constexpr std::chrono::milliseconds HolderPatience{2000};

    // The modal box a start-up message is shown in: the app's theme, one "确定" button.
    static std::unique_ptr<QMessageBox> messageBox(const QString &text);

    // The small window shown while the keychain is asked (it may wait for the user to
    // unlock it) and has not answered within WaitingWindowDelayMs; gone once the main
    // window is up. Null outside that wait.
    QWidget *waitingWindow() const { return m_waiting.get(); }
    static constexpr int WaitingWindowDelayMs = 300;

private:
    int fail(const QString &what, const Error &error);
    int handOver();
    void listenForSecondStarts(const QString &dataFolder);
    QCoro::Task<Result<void>> obtainMasterKey();
    void showWaiting();
    void tellSecretsUnavailable();

    std::function<void(const QString &)> m_tell;
    std::unique_ptr<MyApp> m_app;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<QWidget> m_waiting;
    secrets::KeyStore *m_keychain = nullptr;
    secrets::KeyStore *m_keyFile = nullptr;
};

// What the user is told when stored secrets cannot be opened in this run.
inline constexpr const char *SecretsUnavailableTitle = "已保存的密码暂不可用";
inline constexpr const char *KeychainUnavailableText = "无法读取系统钥匙串，已保存的密码暂不可用，下次启动时将再次尝试";
inline constexpr const char *KeyLostText = "系统钥匙串中没有找到加密密钥，已保存的密码暂不可用";
// %1: the key file's path.
inline constexpr const char *KeyFileRefusedText = "密钥文件 %1 可被其他用户读取或不属于当前用户，已拒绝使用，已保存的密码暂不可用。"
                                                  "请确认该文件属于当前用户并执行 chmod 600 %1，然后重新启动 Tavrix";
inline constexpr const char *WaitingForKeychainText = "正在读取系统钥匙串…";

// The text shown when another Tavrix holds the data folder and does not answer.
inline constexpr const char *AlreadyRunningText = "Tavrix 已在运行";
inline constexpr int AlreadyRunningExitCode = 3;
inline constexpr int StartUpFailedExitCode = 1;

} // namespace tavrix
