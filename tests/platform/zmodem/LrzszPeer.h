#pragma once

// Runs lrzsz's sz or rz as a peer over pipes: what it prints goes to `onOutput`
// (optionally with chosen bytes of its output damaged), what we write goes to its input.
// When it has been quiet for `quietMs`, `onQuiet` runs, as a transfer's retry timer would.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <functional>

namespace tavrix::test {

inline QString lrzszProgram(const QString &name)
{
    for (const QString &candidate : QStringList{name, QStringLiteral("l") + name}) {
        const QString path = QStandardPaths::findExecutable(candidate);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

class LrzszPeer {
public:
    std::function<void(const QByteArray &)> onOutput;
    std::function<void()> onQuiet;
    QList<qint64> damageAt; // offsets in the peer's output whose byte is flipped
    int quietMs = 2000;

    LrzszPeer()
    {
        m_quiet.setSingleShot(true);
        QObject::connect(&m_quiet, &QTimer::timeout, [this] {
            if (onQuiet && running())
                onQuiet();
            if (running())
                m_quiet.start(quietMs);
        });
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            QByteArray bytes = process.readAllStandardOutput();
            for (const qint64 at : std::as_const(damageAt)) {
                if (at >= m_outputBytes && at < m_outputBytes + bytes.size())
                    bytes[at - m_outputBytes] = char(bytes[at - m_outputBytes] ^ 0x5a);
            }
            m_outputBytes += bytes.size();
            m_quiet.start(quietMs);
            if (onOutput)
                onOutput(bytes);
        });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { m_stderr += process.readAllStandardError(); });
    }

    ~LrzszPeer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(const QString &program, const QStringList &arguments, const QString &folder)
    {
        process.setWorkingDirectory(folder);
        process.start(lrzszProgram(program), arguments);
        m_quiet.start(quietMs);
    }

    void write(const QByteArray &bytes)
    {
        if (process.state() == QProcess::Running)
            process.write(bytes);
    }

    bool running() const { return process.state() != QProcess::NotRunning; }
    bool finishedWell() const
    {
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    qint64 outputBytes() const { return m_outputBytes; }
    QByteArray errors() const { return m_stderr; }

    QProcess process;

private:
    QTimer m_quiet;
    qint64 m_outputBytes = 0;
    QByteArray m_stderr;
};

// Bytes that need escaping, CAN runs and a fake start header, over and over.
inline QByteArray awkwardBytes(qsizetype size)
{
    QByteArray pattern;
    for (int i = 0; i < 256; ++i)
        pattern.append(char(i));
    pattern.append("@\r**\x18"
                   "B00000000000000\r\n\x18\x18\x18\x18\x18\x18OO");
    QByteArray bytes;
    while (bytes.size() < size)
        bytes.append(pattern);
    bytes.truncate(size);
    return bytes;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tavrix::test
