#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A stand-in for the system ping program: it appends each argument it gets, one a line,
// and a line "#end" to a log, waits while a gate file exists, then prints a reply line.
// Its arguments are read back exactly as the process received them.
class FakePing {
public:
    FakePing()
    {
        m_program = m_dir.filePath(QStringLiteral("fake-ping"));
        QFile script(m_program);
        if (!script.open(QIODevice::WriteOnly))
            return;
        const QByteArray log = logPath().toLocal8Bit();
        const QByteArray gate = gatePath().toLocal8Bit();
        script.write("#!/bin/sh\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                     + log + "'; done\n"
                             "printf '#end\\n' >> '"
                     + log + "'\n"
                             "while [ -e '"
                     + gate + "' ]; do sleep 0.02; done\n"
                              "echo '64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=7.89 ms'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString program() const { return m_program; }
    QString folder() const { return m_dir.path(); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("calls.log")); }
    QString gatePath() const { return m_dir.filePath(QStringLiteral("gate")); }

    void closeGate()
    {
        QFile gate(gatePath());
        (void)gate.open(QIODevice::WriteOnly);
    }
    void openGate() { QFile::remove(gatePath()); }

    // The argument lists of every run so far.
    QList<QStringList> calls() const
    {
        QFile file(logPath());
        QList<QStringList> runs;
        if (!file.open(QIODevice::ReadOnly))
            return runs;
        QStringList current;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line == "#end") {
                runs.append(current);
                current.clear();
            } else if (!line.isEmpty() || !current.isEmpty()) {
                current.append(QString::fromLocal8Bit(line));
            }
        }
        return runs;
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
};
