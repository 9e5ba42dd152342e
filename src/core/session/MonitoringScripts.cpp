#include "MonitoringScripts.h"

#include <QFile>
#include <QStringList>

#include <initializer_list>
#include <utility>

// The collectors' files are this library's resources, which a static library registers
// by hand.
static void monitoringScriptsInitResources()
{
    Q_INIT_RESOURCE(monitoring);
}

namespace tavrix::monitoringscripts {

namespace {

// A file of the collectors. They are part of the program: one that is missing is a broken
// build, not a server's answer.
QString collectorFile(const QString &name)
{
    monitoringScriptsInitResources();
    QFile file(QStringLiteral(":/monitoring/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the collector file %s is not in the program's resources", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// An awk program: its files in turn, without the lines that are only a comment (awk has no
// text that spans lines, so such a line is never inside one); the text goes to the server
// with every sample.
QString awkProgram(std::initializer_list<const char *> files)
{
    QString program;
    for (const char *name : files) {
        const QStringList lines = collectorFile(QLatin1String(name)).split(u'\n');
        for (const QString &line : lines) {
            if (line.trimmed().startsWith(u'#') || line.trimmed().isEmpty())
                continue;
            program += line + u'\n';
        }
    }
    return program;
}

// One shell word that the shell reads back as the text itself.
QString quoted(QString text)
{
    return u'\'' + text.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// The script's file after the assignments of the awk programs it runs.
QString composed(const char *script, std::initializer_list<std::pair<const char *, QString>> programs)
{
    QString text;
    for (const auto &[variable, program] : programs)
        text += QLatin1String(variable) + u'=' + quoted(program) + u'\n';
    return text + collectorFile(QLatin1String(script));
}

} // namespace

const QString &network()
{
    static const QString script = composed("network.sh", {{"tavrix_net_awk", awkProgram({"json.awk", "network.awk"})}});
    return script;
}

const QString &cpu()
{
    static const QString script = composed("cpu.sh", {});
    return script;
}

const QString &memory()
{
    static const QString script = composed("memory.sh", {{"tavrix_mem_awk", awkProgram({"memory.awk"})}});
    return script;
}

const QString &disk()
{
    static const QString script = composed("disk.sh", {{"tavrix_disk_awk", awkProgram({"json.awk", "disk.awk"})}});
    return script;
}

const QString &topProcesses()
{
    static const QString script = composed("top.sh", {{"tavrix_top_proc_awk", awkProgram({"json.awk", "process.awk", "top-proc.awk"})},
                                                      {"tavrix_top_ps_awk", awkProgram({"json.awk", "process.awk", "top-ps.awk"})}});
    return script;
}

const QString &uptime()
{
    static const QString script = composed("uptime.sh", {{"tavrix_up_awk", awkProgram({"uptime.awk"})}});
    return script;
}

} // namespace tavrix::monitoringscripts
