#pragma once

#include <QString>

// The fixed command texts a tab runs on its server to sample it. Each is POSIX sh, with
// awk where the shell's builtins do not do (no bash features, so a dash or busybox login
// shell runs them too), takes no input and prints one JSON object (the CPU and uptime
// scripts: lines of text); every text it prints is escaped as a JSON string, so whatever
// a server names its processes, mount points or interfaces stays data. None exits, execs
// or changes the shell's options, IFS or parameters, so they may run in the runner's
// shell itself.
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
// busiest processes; a ps row is read pid first and the two figures last, so a name with
// blanks stays whole.
const QString &topProcesses();
// The whole seconds since boot.
const QString &uptime();

} // namespace tavrix::monitoringscripts
