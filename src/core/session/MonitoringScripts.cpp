#include "MonitoringScripts.h"

#include <QFile>
#include <QStringList>

#include <initializer_list>
#include <utility>

// The collectors' files are this library's resources, which a static library registers
// by hand.
static void monitoringScriptsInitResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(monitoring);
        return true;
    }();
    Q_UNUSED(registered);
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

// A collector's text without the lines that are only a comment, and without empty lines
// when asked: the text goes to the server with every sample. Neither kind of line is ever
// inside a quoted text of these files (awk has no text that spans lines; the shell scripts'
// only multi-line quotes hold a lone line end).
QString withoutComments(const QString &text, bool dropEmptyLines)
{
    QString kept;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'#') || (dropEmptyLines && trimmed.isEmpty()))
            continue;
        kept += line + u'\n';
    }
    return kept;
}

// An awk program: its files in turn.
QString awkProgram(std::initializer_list<const char *> files)
{
    QString program;
    for (const char *name : files)
        program += withoutComments(collectorFile(QLatin1String(name)), true);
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
    return text + withoutComments(collectorFile(QLatin1String(script)), false);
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
