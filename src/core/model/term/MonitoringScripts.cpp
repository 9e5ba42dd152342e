#include "MonitoringScripts.h"

namespace tavrix::monitoringscripts {

namespace {

// C locale: figures with a decimal point and df's and ps's headers in one language.
#define TAVRIX_MONITOR_LOCALE "LC_ALL=C; export LC_ALL\n"

// Shared by every awk program: a JSON string body for any text, with the backslash, the
// double quote and every control character escaped.
#define TAVRIX_MONITOR_AWK_ESCAPE                                                              \
    "function tavrix_json_init(  i) {\n"                                                       \
    "  for (i = 1; i < 32; i++) tavrix_json_ctl[sprintf(\"%c\", i)] = sprintf(\"\\\\u%04x\", i)\n" \
    "  tavrix_json_ctl[sprintf(\"%c\", 127)] = \"\\\\u007f\"\n"                                 \
    "}\n"                                                                                      \
    "function tavrix_json(s,  out, i, c) {\n"                                                  \
    "  if (s !~ /[[:cntrl:]\"\\\\]/) return s\n"                                               \
    "  out = \"\"\n"                                                                           \
    "  for (i = 1; i <= length(s); i++) {\n"                                                   \
    "    c = substr(s, i, 1)\n"                                                                \
    "    if (c == \"\\\\\") out = out \"\\\\\\\\\"\n"                                           \
    "    else if (c == \"\\\"\") out = out \"\\\\\\\"\"\n"                                      \
    "    else if (c in tavrix_json_ctl) out = out tavrix_json_ctl[c]\n"                          \
    "    else out = out c\n"                                                                   \
    "  }\n"                                                                                    \
    "  return out\n"                                                                           \
    "}\n"

} // namespace

const QString &network()
{
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "for tavrix_net_dir in /sys/class/net/*; do\n"
        "  [ -e \"$tavrix_net_dir\" ] || continue\n"
        "  tavrix_net_name=${tavrix_net_dir##*/}\n"
        "  case $tavrix_net_name in lo|docker0|veth) continue ;; esac\n"
        "  tavrix_net_rx=\n"
        "  tavrix_net_tx=\n"
        "  read -r tavrix_net_rx 2>/dev/null <\"$tavrix_net_dir/statistics/rx_bytes\"\n"
        "  read -r tavrix_net_tx 2>/dev/null <\"$tavrix_net_dir/statistics/tx_bytes\"\n"
        "  case $tavrix_net_rx in ''|*[!0-9]*) tavrix_net_rx=0 ;; esac\n"
        "  case $tavrix_net_tx in ''|*[!0-9]*) tavrix_net_tx=0 ;; esac\n"
        "  printf '%s\\t%s\\t%s\\n' \"$tavrix_net_name\" \"$tavrix_net_rx\" \"$tavrix_net_tx\"\n"
        "done | awk '\n" TAVRIX_MONITOR_AWK_ESCAPE
        "BEGIN { FS = \"\\t\"; tavrix_json_init(); n = 0; printf \"{\\\"networkStat\\\":[\" }\n"
        "NF == 3 {\n"
        "  if (n++) printf \"\\n,\"\n"
        "  printf \"\\n{\\\"interface\\\":\\\"%s\\\",\\\"rxBytes\\\":%s,\\\"txBytes\\\":%s}\", tavrix_json($1), $2, $3\n"
        "}\n"
        "END { print \"\\n]}\" }'\n");
    return script;
}

const QString &cpu()
{
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "tavrix_cpu_first=$(awk '/^cpu[0-9]* /' /proc/stat)\n"
        "sleep 3\n"
        "{ printf '%s\\n' \"$tavrix_cpu_first\"; echo '--'; awk '/^cpu[0-9]* /' /proc/stat; } | awk '\n"
        TAVRIX_MONITOR_AWK_ESCAPE
        "BEGIN {\n"
        "  tavrix_json_init(); second = 0; lines = 0\n"
        "  split(\"user nice system idle iowait irq softirq steal guest guest_nice\", names, \" \")\n"
        "}\n"
        "$0 == \"--\" { second = 1; row = 0; next }\n"
        "!second { lines++; name[lines] = $1; for (k = 1; k <= 10; k++) before[lines, k] = $(k + 1) + 0; next }\n"
        "{ row++; if (row > lines) next; for (k = 1; k <= 10; k++) after[row, k] = $(k + 1) + 0; seen[row] = 1 }\n"
        "END {\n"
        "  printf \"{\\\"cpu\\\":[\"\n"
        "  n = 0\n"
        "  for (r = 1; r <= lines; r++) {\n"
        "    if (!(r in seen)) continue\n"
        "    total = 0\n"
        "    for (k = 1; k <= 10; k++) { d[k] = after[r, k] - before[r, k]; total += d[k] }\n"
        "    if (total == 0) continue\n"
        "    active = total - d[4] - d[5]\n"
        "    if (n++) printf \",\"\n"
        "    printf \"{\\\"name\\\":\\\"%s\\\",\\\"total\\\":%d\", tavrix_json(name[r]), int(100 * active / total)\n"
        "    for (k = 1; k <= 10; k++) printf \",\\\"%s\\\":%d\", names[k], int(100 * d[k] / total)\n"
        "    printf \"}\"\n"
        "  }\n"
        "  print \"]}\"\n"
        "}'\n");
    return script;
}

const QString &memory()
{
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "awk '\n"
        "BEGIN { t = 0; f = 0; b = 0; c = 0; st = 0; sf = 0 }\n"
        "$1 == \"MemTotal:\" { t = $2 }\n"
        "$1 == \"MemFree:\" { f = $2 }\n"
        "$1 == \"Buffers:\" { b = $2 }\n"
        "$1 == \"Cached:\" { c = $2 }\n"
        "$1 == \"SwapTotal:\" { st = $2 }\n"
        "$1 == \"SwapFree:\" { sf = $2 }\n"
        "END {\n"
        "  bc = b + c\n"
        "  printf \"{\\\"memory\\\":{\\\"total\\\":%.0f,\\\"free\\\":%.0f,\\\"used\\\":%.0f,\\\"buffcache\\\":%.0f,"
        "\\\"swapTotal\\\":%.0f,\\\"swapUsed\\\":%.0f,\\\"swapFree\\\":%.0f}}\\n\", t, f, t - f - bc, bc, st, st - sf, sf\n"
        "}' /proc/meminfo\n");
    return script;
}

const QString &disk()
{
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "df -x tmpfs --output=source,fstype,size,avail,pcent,target 2>/dev/null | awk '\n"
        TAVRIX_MONITOR_AWK_ESCAPE
        "BEGIN { tavrix_json_init(); n = 0; printf \"{\\\"fsSize\\\":[\" }\n"
        "NR > 1 && NF >= 6 {\n"
        "  mount = $0\n"
        "  for (i = 0; i < 5; i++) sub(/^[ \\t]*[^ \\t]+/, \"\", mount)\n"
        "  sub(/^[ \\t]+/, \"\", mount)\n"
        "  if (n++) printf \",\"\n"
        "  printf \"{\\\"fs\\\":\\\"%s\\\",\\\"type\\\":\\\"%s\\\",\\\"size\\\":\\\"%s\\\",\\\"available\\\":\\\"%s\\\","
        "\\\"percent\\\":\\\"%s\\\",\\\"mount\\\":\\\"%s\\\"}\", tavrix_json($1), tavrix_json($2), tavrix_json($3),"
        " tavrix_json($4), tavrix_json($5), tavrix_json(mount)\n"
        "}\n"
        "END { print \"]}\" }'\n");
    return script;
}

const QString &topProcesses()
{
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "tavrix_top_process_count=${1:-8}\n"
        "ps -eo pid,comm,%cpu,%mem --sort=-%cpu 2>/dev/null | awk -v tavrix_top_process_count=\"$tavrix_top_process_count\" '\n"
        TAVRIX_MONITOR_AWK_ESCAPE
        "BEGIN { tavrix_json_init(); n = 0; printf \"{\\\"top_processes\\\":[\" }\n"
        "NR == 1 || n >= tavrix_top_process_count + 0 { next }\n"
        "$1 !~ /^[0-9]+$/ || NF < 4 { next }\n"
        "{\n"
        "  pid = $1; cpu = $(NF - 1); mem = $NF\n"
        "  name = $0\n"
        "  sub(/^[ \\t]*[0-9]+ /, \"\", name)\n"
        "  sub(/[ \\t]+[^ \\t]+[ \\t]+[^ \\t]+[ \\t]*$/, \"\", name)\n"
        "  reader = \"tr \\\"\\\\000\\\" \\\" \\\" 2>/dev/null </proc/\" pid \"/cmdline\"\n"
        "  cmd = \"\"; first = 1\n"
        "  while ((reader | getline line) > 0) { cmd = cmd (first ? \"\" : \"\\n\") line; first = 0 }\n"
        "  close(reader)\n"
        "  sub(/ $/, \"\", cmd)\n"
        "  gsub(/ +/, \" \", cmd)\n"
        "  if (cmd == \"\") cmd = \"null\"\n"
        "  exe = \"\"\n"
        "  reader = \"readlink -f /proc/\" pid \"/exe 2>/dev/null\"\n"
        "  if ((reader | getline exe) <= 0 || exe == \"\") exe = \"null\"\n"
        "  close(reader)\n"
        "  statm = \"/proc/\" pid \"/statm\"\n"
        "  usage = \"null\"\n"
        "  if ((getline pages < statm) > 0) { split(pages, field, \" \"); usage = sprintf(\"%.0f\", field[2] * 4) }\n"
        "  close(statm)\n"
        "  if (n++) printf \",\"\n"
        "  printf \"{\\\"pid\\\":%s,\\\"name\\\":\\\"%s\\\",\\\"cpu\\\":%.1f,\\\"mem\\\":%.1f,\\\"mem_usage\\\":%s,"
        "\\\"cmd\\\":\\\"%s\\\",\\\"exe\\\":\\\"%s\\\"}\", pid, tavrix_json(name), cpu, mem, usage, tavrix_json(cmd),"
        " tavrix_json(exe)\n"
        "}\n"
        "END { print \"]}\" }'\n");
    return script;
}

const QString &uptime()
{
    static const QString script = QStringLiteral("awk '{print int($1)}' /proc/uptime");
    return script;
}

#undef TAVRIX_MONITOR_AWK_ESCAPE
#undef TAVRIX_MONITOR_LOCALE

} // namespace tavrix::monitoringscripts
