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

// Every script is one process on the server beyond the login shell where it can be: the
// shell's own builtins and one awk, which reads the /proc and /sys files itself. A tab
// runs almost two of these a second, so each fork and exec counts.

const QString &network()
{
    // The interface folders are expanded by the shell, sorted; awk reads both counters.
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "exec awk '\n" TAVRIX_MONITOR_AWK_ESCAPE
        "function tavrix_net_counter(path,  value) {\n"
        "  value = \"\"\n"
        "  if ((getline value < path) <= 0) value = \"\"\n"
        "  close(path)\n"
        "  return value ~ /^[0-9]+$/ ? value : 0\n"
        "}\n"
        "BEGIN {\n"
        "  tavrix_json_init(); n = 0; printf \"{\\\"networkStat\\\":[\"\n"
        "  for (i = 1; i < ARGC; i++) {\n"
        "    tavrix_net_dir = ARGV[i]\n"
        "    if (tavrix_net_dir == \"/sys/class/net/*\") continue\n"
        "    tavrix_net_name = tavrix_net_dir\n"
        "    sub(/.*\\//, \"\", tavrix_net_name)\n"
        "    if (tavrix_net_name == \"lo\" || tavrix_net_name == \"docker0\" || tavrix_net_name == \"veth\") continue\n"
        "    tavrix_net_rx = tavrix_net_counter(tavrix_net_dir \"/statistics/rx_bytes\")\n"
        "    tavrix_net_tx = tavrix_net_counter(tavrix_net_dir \"/statistics/tx_bytes\")\n"
        "    if (n++) printf \"\\n,\"\n"
        "    printf \"\\n{\\\"interface\\\":\\\"%s\\\",\\\"rxBytes\\\":%s,\\\"txBytes\\\":%s}\", tavrix_json(tavrix_net_name),"
        " tavrix_net_rx, tavrix_net_tx\n"
        "  }\n"
        "  print \"\\n]}\"\n"
        "  exit\n"
        "}' /sys/class/net/*\n");
    return script;
}

const QString &cpu()
{
    // The first reading is taken by the shell's own read (the processor lines come first
    // in /proc/stat), the second by the awk that does the arithmetic.
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "tavrix_cpu_first=\n"
        "while read -r tavrix_cpu_line; do\n"
        "  case $tavrix_cpu_line in\n"
        "  'cpu '*|cpu[0-9]*) tavrix_cpu_first=\"$tavrix_cpu_first$tavrix_cpu_line\n\" ;;\n"
        "  *) break ;;\n"
        "  esac\n"
        "done </proc/stat\n"
        "sleep 3\n"
        "exec awk -v tavrix_cpu_first=\"$tavrix_cpu_first\" '\n"
        TAVRIX_MONITOR_AWK_ESCAPE
        "BEGIN {\n"
        "  tavrix_json_init(); lines = 0\n"
        "  split(\"user nice system idle iowait irq softirq steal guest guest_nice\", names, \" \")\n"
        "  count = split(tavrix_cpu_first, first, \"\\n\")\n"
        "  for (r = 1; r <= count; r++) {\n"
        "    if (first[r] !~ /^cpu[0-9]* /) continue\n"
        "    split(first[r], field, \" \")\n"
        "    lines++; name[lines] = field[1]\n"
        "    for (k = 1; k <= 10; k++) before[lines, k] = field[k + 1] + 0\n"
        "  }\n"
        "}\n"
        "/^cpu[0-9]* / { row++; if (row > lines) next; for (k = 1; k <= 10; k++) after[row, k] = $(k + 1) + 0; seen[row] = 1; next }\n"
        "{ exit }\n"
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
        "}' /proc/stat\n");
    return script;
}

const QString &memory()
{
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "exec awk '\n"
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
    // One ps pass gives the figures, the name and the program (its "exe" column, procps 4
    // and later; generous widths keep the columns where the header puts them); awk reads
    // the command line and the resident pages from /proc itself. Only a ps without "exe"
    // makes the program be asked of readlink, one child per row.
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "tavrix_top_process_count=${1:-8}\n"
        // The script's own ps and awk are left out: they only observe, and ps, often among
        // the busiest, can be reaped between awk opening its /proc file and reading it, which
        // ends mawk with a read error and cuts the list. /proc/self read by the builtin read
        // is the shell doing the reading: this script's shell, parent of awk and of the
        // subshell that the braces become in a pipeline, which in turn is ps's parent.
        "tavrix_self=; read -r tavrix_self _ 2>/dev/null </proc/self/stat\n"
        "{ tavrix_who=-e; if [ -n \"$tavrix_self\" ] && read -r tavrix_group _ 2>/dev/null </proc/self/stat; then"
        " tavrix_who=\"-N --ppid $tavrix_self,$tavrix_group\"; fi;"
        " ps $tavrix_who -o pid:10,%cpu:8,%mem:8,comm,exe --sort=-%cpu 2>/dev/null"
        " || ps $tavrix_who -o pid:10,%cpu:8,%mem:8,comm --sort=-%cpu 2>/dev/null; }"
        " | awk -v tavrix_top_process_count=\"$tavrix_top_process_count\" '\n"
        TAVRIX_MONITOR_AWK_ESCAPE
        "NR == 1 { name_at = index($0, \"COMMAND\"); exe_at = index($0, \"EXE\"); next }\n"
        "rows >= tavrix_top_process_count + 0 { exit }\n"
        "$1 !~ /^[0-9]+$/ || NF < 4 || !name_at { next }\n"
        "{\n"
        "  rows++; pid[rows] = $1; cpu[rows] = $2; mem[rows] = $3\n"
        "  if (exe_at) { name[rows] = substr($0, name_at, exe_at - name_at - 1); exe[rows] = substr($0, exe_at) }\n"
        "  else { name[rows] = substr($0, name_at); exe[rows] = \"\" }\n"
        "  sub(/[ \\t]+$/, \"\", name[rows])\n"
        "}\n"
        "END {\n"
        "  tavrix_json_init(); printf \"{\\\"top_processes\\\":[\"\n"
        "  RS = \"\\001\"\n"
        "  for (r = 1; r <= rows; r++) {\n"
        "    cmdline = \"/proc/\" pid[r] \"/cmdline\"\n"
        "    cmd = \"\"; first = 1\n"
        "    while ((getline part < cmdline) > 0) { cmd = cmd (first ? \"\" : \"\\001\") part; first = 0 }\n"
        "    close(cmdline)\n"
        "    gsub(/\\0/, \" \", cmd)\n"
        "    sub(/ $/, \"\", cmd)\n"
        "    gsub(/ +/, \" \", cmd)\n"
        "    if (cmd == \"\") cmd = \"null\"\n"
        "    program = exe[r]\n"
        "    if (!exe_at) {\n"
        "      reader = \"readlink -f /proc/\" pid[r] \"/exe 2>/dev/null\"\n"
        "      RS = \"\\n\"\n"
        "      if ((reader | getline program) <= 0) program = \"\"\n"
        "      RS = \"\\001\"\n"
        "      close(reader)\n"
        "    }\n"
        "    if (program == \"\" || program == \"-\") program = \"null\"\n"
        "    statm = \"/proc/\" pid[r] \"/statm\"\n"
        "    usage = \"null\"\n"
        "    if ((getline pages < statm) > 0) { split(pages, field, \" \"); usage = sprintf(\"%.0f\", field[2] * 4) }\n"
        "    close(statm)\n"
        "    if (r > 1) printf \",\"\n"
        "    printf \"{\\\"pid\\\":%s,\\\"name\\\":\\\"%s\\\",\\\"cpu\\\":%.1f,\\\"mem\\\":%.1f,\\\"mem_usage\\\":%s,"
        "\\\"cmd\\\":\\\"%s\\\",\\\"exe\\\":\\\"%s\\\"}\", pid[r], tavrix_json(name[r]), cpu[r], mem[r], usage,"
        " tavrix_json(cmd), tavrix_json(program)\n"
        "  }\n"
        "  print \"]}\"\n"
        "}'\n");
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
