#pragma once

#include <QString>

// The fixed command texts a tab runs on its server to sample it. Each is POSIX sh with awk
// (no bash features, so a dash or busybox login shell runs them too), takes no input and
// prints one JSON object; every text it prints is escaped as a JSON string, so whatever a
// server names its processes, mount points or interfaces stays data.
namespace tavrix::monitoringscripts {

// {"networkStat":[{"interface","rxBytes","txBytes"}...]} for every interface under
// /sys/class/net but "lo", "docker0" and "veth".
const QString &network();
// {"cpu":[{"name","total","user",...}...]}: whole percentages over 3 seconds.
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
