#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;

namespace tavrix {

// One Tavrix per data folder. The instance that holds the folder answers on a local socket
// named after it, in the user's own runtime folder; a second start on the same folder asks
// it to bring its window forward and ends quietly instead of showing a box. Owned by the
// start-up, which listens once it holds the data folder.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What a second start sends, and what the running instance answers once it has
    // brought its window forward.
    static constexpr char RaiseRequest[] = "raise\n";
    static constexpr char RaisedReply[] = "raised\n";

    // The socket's path for a data folder: the same folder always gives the same path,
    // another folder another one.
    static QString serverPath(const QString &dataFolder);

    explicit SingleInstance(QString dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Starts answering requests; onRaise runs for each. A socket left behind by an
    // instance that ended without removing it is replaced (whoever calls this holds the
    // data folder, so no live instance can be behind it). False when it cannot listen.
    bool listen(std::function<void()> onRaise);
    bool isListening() const;

    // Asks the instance on the data folder to bring its window forward: true once it said
    // it did. Tries again for `patience` while nobody answers, for an instance that has
    // just taken the folder and is about to listen; a zero patience tries once.
    static QCoro::Task<bool> askToRaise(QString dataFolder, std::chrono::milliseconds patience);

private:
    void answer();

    QString m_path;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void()> m_onRaise;
};

} // namespace tavrix
