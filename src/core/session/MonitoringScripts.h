#pragma once

#include <QString>

// The fixed command texts a tab runs on its server to sample it, loaded from the
// collectors' files (resources/monitoring: each a POSIX sh script and the awk programs it
// runs). Each runs under dash, bash and BusyBox ash, with GNU awk, mawk or BusyBox awk,
// takes no input and prints one JSON object (the CPU and uptime scripts: lines of text);
// every text it prints is escaped as a JSON string, so whatever a server names its
// processes, mount points or interfaces stays data. None exits, execs or changes the
// shell's options, IFS or parameters, so they may run in the runner's shell itself.
//
// A text is the script's file after one assignment per awk program it runs
// (tavrix_net_awk='...'), the program's files joined without their comment lines.
namespace tavrix::monitoringscripts {

// {"networkStat":[{"interface","rxBytes","txBytes"}...]} for every interface under
// /sys/class/net but "lo", "docker0" and "veth".
const QString &network();
// The lines of /proc/stat for the whole machine ("cpu") and each processor ("cpu0"...),
// as they are: one reading, whose change since the reading before the tab computes.
const QString &cpu();
// {"memory":{"total","free","used","buffcache","swapTotal","swapUsed","swapFree"}} in KB.
const QString &memory();
// {"fsSize":[{"fs","type","size","available","percent","mount"}...]}, all strings; the
// mount point is the rest of df's line after its fifth field, blanks and all.
const QString &disk();
// {"top_processes":[{"pid","name","cpu","mem","mem_usage","cmd","exe"}...]}: the eight
// busiest processes, or as many as the shell's first parameter says.
const QString &topProcesses();
// The whole seconds since boot.
const QString &uptime();

} // namespace tavrix::monitoringscripts
