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
    "function tavrix_json(s,  out, c) {\n"                                                     \
    "  out = \"\"\n"                                                                           \
    "  while (match(s, /[[:cntrl:]\"\\\\]/)) {\n"                                               \
    "    c = substr(s, RSTART, 1)\n"                                                           \
    "    if (c == \"\\\\\") c = \"\\\\\\\\\"\n"                                                  \
    "    else if (c == \"\\\"\") c = \"\\\\\\\"\"\n"                                             \
    "    else if (c in tavrix_json_ctl) c = tavrix_json_ctl[c]\n"                                \
    "    out = out substr(s, 1, RSTART - 1) c\n"                                               \
    "    s = substr(s, RSTART + 1)\n"                                                          \
    "  }\n"                                                                                    \
    "  return out s\n"                                                                         \
    "}\n"

} // namespace

// A tab runs almost two of these a second, and on the server making a process costs far
// more than anything a script does: each script does its work in the shell's own builtins
// (read, case, for, printf, $(( ))) where it can, and starts only what it cannot do
// without: df for the disks, ps and one awk for the processes. The text it prints goes
// into JSON strings as it is only when every character of it is plain printable ASCII
// other than the double quote and the backslash; otherwise that sample takes the awk form,
// which escapes anything. The shell scripts check every number they do arithmetic on:
// a malformed one would end the shell with an error.

// awk programs, also the forms a sample falls back to.
#define TAVRIX_MONITOR_NETWORK_AWK                                                             \
    "awk '\n" TAVRIX_MONITOR_AWK_ESCAPE                                                        \
    "function tavrix_net_counter(path,  value) {\n"                                            \
    "  value = \"\"\n"                                                                         \
    "  if ((getline value < path) <= 0) value = \"\"\n"                                        \
    "  close(path)\n"                                                                          \
    "  return value ~ /^[0-9]+$/ ? value : 0\n"                                                \
    "}\n"                                                                                      \
    "BEGIN {\n"                                                                                \
    "  tavrix_json_init(); n = 0; printf \"{\\\"networkStat\\\":[\"\n"                         \
    "  for (i = 1; i < ARGC; i++) {\n"                                                         \
    "    tavrix_net_dir = ARGV[i]\n"                                                           \
    "    if (tavrix_net_dir == \"/sys/class/net/*\") continue\n"                               \
    "    tavrix_net_name = tavrix_net_dir\n"                                                   \
    "    sub(/.*\\//, \"\", tavrix_net_name)\n"                                                \
    "    if (tavrix_net_name == \"lo\" || tavrix_net_name == \"docker0\" || tavrix_net_name == \"veth\") continue\n" \
    "    tavrix_net_rx = tavrix_net_counter(tavrix_net_dir \"/statistics/rx_bytes\")\n"       \
    "    tavrix_net_tx = tavrix_net_counter(tavrix_net_dir \"/statistics/tx_bytes\")\n"       \
    "    if (n++) printf \"\\n,\"\n"                                                           \
    "    printf \"\\n{\\\"interface\\\":\\\"%s\\\",\\\"rxBytes\\\":%s,\\\"txBytes\\\":%s}\", tavrix_json(tavrix_net_name)," \
    " tavrix_net_rx, tavrix_net_tx\n"                                                          \
    "  }\n"                                                                                    \
    "  print \"\\n]}\"\n"                                                                      \
    "  exit\n"                                                                                 \
    "}' /sys/class/net/*\n"

#define TAVRIX_MONITOR_MEMORY_AWK                                                              \
    "awk '\n"                                                                                  \
    "BEGIN { t = 0; f = 0; b = 0; c = 0; st = 0; sf = 0 }\n"                                   \
    "$1 == \"MemTotal:\" { t = $2 }\n"                                                         \
    "$1 == \"MemFree:\" { f = $2 }\n"                                                          \
    "$1 == \"Buffers:\" { b = $2 }\n"                                                          \
    "$1 == \"Cached:\" { c = $2 }\n"                                                           \
    "$1 == \"SwapTotal:\" { st = $2 }\n"                                                       \
    "$1 == \"SwapFree:\" { sf = $2 }\n"                                                        \
    "END {\n"                                                                                  \
    "  bc = b + c\n"                                                                           \
    "  printf \"{\\\"memory\\\":{\\\"total\\\":%.0f,\\\"free\\\":%.0f,\\\"used\\\":%.0f,\\\"buffcache\\\":%.0f," \
    "\\\"swapTotal\\\":%.0f,\\\"swapUsed\\\":%.0f,\\\"swapFree\\\":%.0f}}\\n\", t, f, t - f - bc, bc, st, st - sf, sf\n" \
    "}' /proc/meminfo\n"

#define TAVRIX_MONITOR_DISK_AWK                                                                \
    "awk '\n" TAVRIX_MONITOR_AWK_ESCAPE                                                        \
    "BEGIN { tavrix_json_init(); n = 0; printf \"{\\\"fsSize\\\":[\" }\n"                      \
    "NR > 1 && NF >= 6 {\n"                                                                    \
    "  mount = $0\n"                                                                           \
    "  for (i = 0; i < 5; i++) sub(/^[ \\t]*[^ \\t]+/, \"\", mount)\n"                         \
    "  sub(/^[ \\t]+/, \"\", mount)\n"                                                         \
    "  if (n++) printf \",\"\n"                                                                \
    "  printf \"{\\\"fs\\\":\\\"%s\\\",\\\"type\\\":\\\"%s\\\",\\\"size\\\":\\\"%s\\\",\\\"available\\\":\\\"%s\\\"," \
    "\\\"percent\\\":\\\"%s\\\",\\\"mount\\\":\\\"%s\\\"}\", tavrix_json($1), tavrix_json($2), tavrix_json($3)," \
    " tavrix_json($4), tavrix_json($5), tavrix_json(mount)\n"                                  \
    "}\n"                                                                                      \
    "END { print \"]}\" }'\n"

// A decimal number as awk prints it (no sign, no leading zero, at most 15 digits, which
// awk's doubles hold exactly), so that the shell's own arithmetic and printing give the
// same text; anything else is malformed.
#define TAVRIX_MONITOR_PLAIN_NUMBER_CASE(var, malformed)                                       \
    "case $" var " in 0|[1-9]*) ;; *) " malformed " ;; esac\n"                                  \
    "case $" var " in *[!0-9]*|????????????????*) " malformed " ;; esac\n"

const QString &network()
{
    // The interface folders are expanded by the shell, sorted; the shell's read takes both
    // counters. A name of other characters than those makes the sample the awk form.
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "tavrix_net_out=; tavrix_net_sep=; tavrix_net_odd=\n"
        "tavrix_net_nl='\n'\n"
        "for tavrix_net_dir in /sys/class/net/*; do\n"
        "  case $tavrix_net_dir in '/sys/class/net/*') continue ;; esac\n"
        "  tavrix_net_name=${tavrix_net_dir##*/}\n"
        "  case $tavrix_net_name in lo|docker0|veth) continue ;; esac\n"
        "  case $tavrix_net_name in *[!A-Za-z0-9._:@+-]*) tavrix_net_odd=1; break ;; esac\n"
        "  tavrix_net_rx=; IFS= read -r tavrix_net_rx 2>/dev/null <\"$tavrix_net_dir/statistics/rx_bytes\"\n"
        "  case $tavrix_net_rx in ''|*[!0-9]*) tavrix_net_rx=0 ;; esac\n"
        "  tavrix_net_tx=; IFS= read -r tavrix_net_tx 2>/dev/null <\"$tavrix_net_dir/statistics/tx_bytes\"\n"
        "  case $tavrix_net_tx in ''|*[!0-9]*) tavrix_net_tx=0 ;; esac\n"
        "  tavrix_net_out=\"$tavrix_net_out$tavrix_net_sep$tavrix_net_nl{\\\"interface\\\":\\\"$tavrix_net_name\\\","
        "\\\"rxBytes\\\":$tavrix_net_rx,\\\"txBytes\\\":$tavrix_net_tx}\"\n"
        "  tavrix_net_sep=\"$tavrix_net_nl,\"\n"
        "done\n"
        "if [ -n \"$tavrix_net_odd\" ]; then\n"
        "  " TAVRIX_MONITOR_NETWORK_AWK
        "else\n"
        "  printf '{\"networkStat\":[%s\\n]}\\n' \"$tavrix_net_out\"\n"
        "fi\n");
    return script;
}

const QString &cpu()
{
    // The shell's own read, which takes a byte per system call: the processor lines come
    // first in /proc/stat, one for the whole machine and one per processor online, and the
    // reading stops after them instead of going through the long interrupt line after
    // them. Without a count of the processors online it stops at the first other line.
    static const QString script = QStringLiteral(
        "tavrix_cpu_left=0; tavrix_cpu_online=\n"
        "IFS= read -r tavrix_cpu_online 2>/dev/null </sys/devices/system/cpu/online\n"
        "while [ -n \"$tavrix_cpu_online\" ]; do\n"
        "  tavrix_cpu_range=${tavrix_cpu_online%%,*}\n"
        "  tavrix_cpu_online=${tavrix_cpu_online#\"$tavrix_cpu_range\"}; tavrix_cpu_online=${tavrix_cpu_online#,}\n"
        "  tavrix_cpu_low=${tavrix_cpu_range%-*}; tavrix_cpu_high=${tavrix_cpu_range#*-}\n"
        "  " TAVRIX_MONITOR_PLAIN_NUMBER_CASE("tavrix_cpu_low", "tavrix_cpu_left=-1; break")
        "  " TAVRIX_MONITOR_PLAIN_NUMBER_CASE("tavrix_cpu_high", "tavrix_cpu_left=-1; break")
        "  if [ \"$tavrix_cpu_low\" -gt \"$tavrix_cpu_high\" ]; then tavrix_cpu_left=-1; break; fi\n"
        "  tavrix_cpu_left=$((tavrix_cpu_left + tavrix_cpu_high - tavrix_cpu_low + 1))\n"
        "done\n"
        "if [ \"$tavrix_cpu_left\" -gt 0 ]; then tavrix_cpu_left=$((tavrix_cpu_left + 1)); else tavrix_cpu_left=0; fi\n"
        "tavrix_cpu_lines=\n"
        "while read -r tavrix_cpu_line; do\n"
        "  case $tavrix_cpu_line in\n"
        "  'cpu '*|cpu[0-9]*) tavrix_cpu_lines=\"$tavrix_cpu_lines$tavrix_cpu_line\n\" ;;\n"
        "  *) break ;;\n"
        "  esac\n"
        "  tavrix_cpu_left=$((tavrix_cpu_left - 1))\n"
        "  [ \"$tavrix_cpu_left\" -ne 0 ] || break\n"
        "done </proc/stat\n"
        "printf '%s' \"$tavrix_cpu_lines\"\n");
    return script;
}

const QString &memory()
{
    // The six lines all come early in /proc/meminfo: the reading stops once it has them.
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "tavrix_mem_t=; tavrix_mem_f=; tavrix_mem_b=; tavrix_mem_c=; tavrix_mem_st=; tavrix_mem_sf=\n"
        "tavrix_mem_seen=0; tavrix_mem_odd=\n"
        "while read -r tavrix_mem_key tavrix_mem_value _; do\n"
        "  case $tavrix_mem_key in\n"
        "  MemTotal:) [ -z \"$tavrix_mem_t\" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_t=$tavrix_mem_value ;;\n"
        "  MemFree:) [ -z \"$tavrix_mem_f\" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_f=$tavrix_mem_value ;;\n"
        "  Buffers:) [ -z \"$tavrix_mem_b\" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_b=$tavrix_mem_value ;;\n"
        "  Cached:) [ -z \"$tavrix_mem_c\" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_c=$tavrix_mem_value ;;\n"
        "  SwapTotal:) [ -z \"$tavrix_mem_st\" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_st=$tavrix_mem_value ;;\n"
        "  SwapFree:) [ -z \"$tavrix_mem_sf\" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_sf=$tavrix_mem_value ;;\n"
        "  *) continue ;;\n"
        "  esac\n"
        TAVRIX_MONITOR_PLAIN_NUMBER_CASE("tavrix_mem_value", "tavrix_mem_odd=1; break")
        "  tavrix_mem_seen=$((tavrix_mem_seen + 1))\n"
        "  [ \"$tavrix_mem_seen\" -lt 6 ] || break\n"
        "done </proc/meminfo\n"
        "if [ -n \"$tavrix_mem_odd\" ]; then\n"
        "  " TAVRIX_MONITOR_MEMORY_AWK
        "else\n"
        "  tavrix_mem_bc=$((${tavrix_mem_b:-0} + ${tavrix_mem_c:-0}))\n"
        "  printf '{\"memory\":{\"total\":%s,\"free\":%s,\"used\":%s,\"buffcache\":%s,\"swapTotal\":%s,\"swapUsed\":%s,"
        "\"swapFree\":%s}}\\n' ${tavrix_mem_t:-0} ${tavrix_mem_f:-0}"
        " $((${tavrix_mem_t:-0} - ${tavrix_mem_f:-0} - tavrix_mem_bc)) $tavrix_mem_bc"
        " ${tavrix_mem_st:-0} $((${tavrix_mem_st:-0} - ${tavrix_mem_sf:-0})) ${tavrix_mem_sf:-0}\n"
        "fi\n");
    return script;
}

const QString &disk()
{
    // df's output is taken whole (one process, no pipeline) and its lines are cut by the
    // shell; the mount point is the rest of the line after the fifth field, every blank of
    // it kept, as the awk form cuts it. The fields are a function's parameters, so the
    // shell's own stay as they are; globbing and IFS are put back as they were.
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "tavrix_disk_take() {\n"
        "  [ $# -ge 6 ] || return 0\n"
        "  tavrix_disk_mount=$tavrix_disk_line\n"
        "  for tavrix_disk_field in \"$1\" \"$2\" \"$3\" \"$4\" \"$5\"; do\n"
        "    tavrix_disk_mount=${tavrix_disk_mount#\"${tavrix_disk_mount%%[! ]*}\"}\n"
        "    tavrix_disk_mount=${tavrix_disk_mount#\"$tavrix_disk_field\"}\n"
        "  done\n"
        "  tavrix_disk_mount=${tavrix_disk_mount#\"${tavrix_disk_mount%%[! ]*}\"}\n"
        "  tavrix_disk_out=\"$tavrix_disk_out$tavrix_disk_sep{\\\"fs\\\":\\\"$1\\\",\\\"type\\\":\\\"$2\\\",\\\"size\\\":\\\"$3\\\","
        "\\\"available\\\":\\\"$4\\\",\\\"percent\\\":\\\"$5\\\",\\\"mount\\\":\\\"$tavrix_disk_mount\\\"}\"\n"
        "  tavrix_disk_sep=,\n"
        "}\n"
        "tavrix_disk_lines=$(df -x tmpfs --output=source,fstype,size,avail,pcent,target 2>/dev/null)\n"
        "tavrix_disk_out=; tavrix_disk_sep=; tavrix_disk_odd=; tavrix_disk_header=1\n"
        "tavrix_disk_glob=; case $- in *f*) ;; *) tavrix_disk_glob=1; set -f ;; esac\n"
        "tavrix_disk_had_ifs=${IFS+1}; tavrix_disk_ifs=$IFS\n"
        "IFS='\n'\n"
        "for tavrix_disk_line in $tavrix_disk_lines; do\n"
        "  case $tavrix_disk_line in *[!\\ -~]*|*[\\\"\\\\]*) tavrix_disk_odd=1; break ;; esac\n"
        "  if [ -n \"$tavrix_disk_header\" ]; then tavrix_disk_header=; continue; fi\n"
        "  IFS=' '\n"
        "  tavrix_disk_take $tavrix_disk_line\n"
        "  IFS='\n'\n"
        "done\n"
        "if [ -n \"$tavrix_disk_had_ifs\" ]; then IFS=$tavrix_disk_ifs; else unset IFS; fi\n"
        "if [ -n \"$tavrix_disk_glob\" ]; then set +f; fi\n"
        "if [ -n \"$tavrix_disk_odd\" ]; then\n"
        "  printf '%s\\n' \"$tavrix_disk_lines\" | " TAVRIX_MONITOR_DISK_AWK
        "else\n"
        "  printf '{\"fsSize\":[%s]}\\n' \"$tavrix_disk_out\"\n"
        "fi\n");
    return script;
}

const QString &topProcesses()
{
    // Without ps in the common case: one awk reads /proc/PID/stat of every process and
    // works out what ps's %cpu column shows and the order --sort=-%cpu gives; only the rows
    // it keeps cost more: their command lines and statm, one readlink for all their
    // programs and, for a name ps would show otherwise than it is, a ps for that row. On
    // the server, starting a process costs more than anything else a sample does, and ps
    // reads two more files and a link of every process besides.
    //
    // ps's figures (procps 4): %cpu is (utime + stime) x 1000 over the whole clock ticks
    // since the process began, boot_tics = int(uptime x CLK_TCK), in tenths, only the whole
    // part above 99.9; it sorts by the finer (utime + stime) x 100 / (boot_tics - starttime),
    // the product in single precision, equal figures in the order of /proc, by pid. %mem is
    // the resident kB x 1000 over MemTotal, at most 99.9, here from statm as exact as ps's
    // status (stat's resident pages are the kernel's quicker, rougher count). The program
    // is what ps shows in the C locale: a control character as ".", any other byte outside
    // printable ASCII as "?". CLK_TCK and the page size come without a process of their
    // own (getconf would be two more a sample on a channel of its own): CLK_TCK is Linux's
    // USER_HZ, 100 or on a few machines 1024, told apart by awk's own start in ticks over
    // the seconds since boot, which a young process puts within a few hundredths of it; the
    // page size is the kernel page size of awk's first mapping, its program.
    //
    // Anything unusual (a figure that is not a plain number, a stat not of the form
    // "pid (name) state ...", less than 20 seconds since boot, another clock rate, no
    // readlink that takes several names) ends the awk at once, printing nothing and
    // failing, and the sample takes the ps form below. Each kind of check ends it with a
    // status of its own (3 to 10), so that a look at a server that takes the ps form tells
    // why. A read error takes the ps form too: mawk ends on one, with status 2, which a
    // process reaped between awk's opening its file and reading it gives; that is why the
    // awk prints only once it has read everything. A process whose file is gone before it
    // is opened has ended and is left out.
    //
    // The ps form: one ps pass gives the figures and the program (its "exe" column, procps
    // 4 and later; generous widths keep the columns where the header puts them); awk reads
    // the name, the command line and the resident pages from /proc itself. The name is
    // what ps's "comm" column shows, the first 15 characters: ps's "comm" reads two more
    // files of every process, so awk reads /proc's "comm" of the rows it keeps and asks ps
    // only for a name that ps would show otherwise (one that is not plain printable ASCII).
    // Only a ps without "exe" (it prints nothing) makes awk ask a second ps, with "comm" and
    // without "exe", and the program of readlink, one child per row.
    static const QString script = QStringLiteral(
        TAVRIX_MONITOR_LOCALE
        "tavrix_top_process_count=${1:-8}\n"
        // The script's own processes are left out: they only observe, and ps, often among
        // the busiest, can be reaped between awk opening its /proc file and reading it, which
        // ends mawk with a read error and cuts the list. /proc/self read by the builtin read
        // is the shell doing the reading, this script's shell, the parent of awk and ps; in
        // the ps form awk adds itself, the parent of the second ps.
        "tavrix_self=; read -r tavrix_self _ 2>/dev/null </proc/self/stat\n"
        "tavrix_who=-e; case $tavrix_self in ''|*[!0-9]*) ;; *) tavrix_who=\"-N --ppid $tavrix_self\" ;; esac\n"
        "tavrix_top_odd=; case $tavrix_who in -e) tavrix_top_odd=1 ;; esac\n"
        "if [ -n \"$tavrix_top_odd\" ] || ! awk -v tavrix_top_process_count=\"$tavrix_top_process_count\""
        " -v tavrix_self=\"$tavrix_self\" '\n"
        TAVRIX_MONITOR_AWK_ESCAPE
        // x, a whole number, rounded to single precision as C's float holds it.
        R"tavrix(function tavrix_float(x,  unit, scaled, whole) {
  if (x < 16777216) return x
  for (unit = 2; x >= 16777216 * unit; unit *= 2) ;
  scaled = x / unit; whole = int(scaled)
  if (scaled - whole > 0.5 || (scaled - whole == 0.5 && whole % 2 == 1)) whole++
  return whole * unit
}
)tavrix"
        // Whether a process of that figure and pid comes before row r.
        R"tavrix(function tavrix_before(key, pid, r) {
  return key > top_key[r] || (key == top_key[r] && pid + 0 < top_pid[r] + 0)
}
)tavrix"
        // awk's own start and the seconds since boot give the clock rate.
        R"tavrix(BEGIN {
  count = int(tavrix_top_process_count + 0)
  if (count < 0) count = 0
  line = ""
  if ((getline line < "/proc/self/stat") <= 0 || !match(line, /\)[^)]*$/)) exit 3
  close("/proc/self/stat")
  split(substr(line, RSTART + 1), field, " "); began = field[20]
  line = ""
  if ((getline line < "/proc/uptime") <= 0 || line !~ /^[0-9]+(\.[0-9]+)? / || began !~ /^[0-9]+$/) exit 4
  close("/proc/uptime")
  split(line, field, " "); up = field[1] + 0
  rate = up >= 20 ? began / up : 0
  if (rate >= 95 && rate <= 101) hz = 100
  else if (rate >= 972.8 && rate <= 1034.24) hz = 1024
  else exit 5
  boot = int(up * hz)
  page_kb = ""
  while ((getline line < "/proc/self/smaps") > 0) if (line ~ /^KernelPageSize:/) { split(line, field, " "); page_kb = field[2]; break }
  close("/proc/self/smaps")
  if (page_kb !~ /^[1-9][0-9]*$/ || field[3] != "kB") exit 6
  total_kb = ""
  while ((getline line < "/proc/meminfo") > 0) if (line ~ /^MemTotal:/) { split(line, field, " "); total_kb = field[2]; break }
  close("/proc/meminfo")
  if (total_kb !~ /^[1-9][0-9]*$/) exit 7
  rows = 0; seen = 0
  for (i = 1; i < ARGC; i++) {
    pid = ARGV[i]; sub(/.*\//, "", pid)
    if (pid !~ /^[0-9]+$/) continue
    file = ARGV[i] "/stat"; text = ""; lines = 0
    while ((getline line < file) > 0) text = lines++ ? text "\n" line : line
    close(file)
    if (!lines) continue
)tavrix"
        // The name is between the first "(" and the last ")"; it may hold both, blanks and
        // line breaks, and what follows it none of them.
        R"tavrix(    if (!match(text, /\)[^)]*$/)) exit 8
    rest = substr(text, RSTART + 1); text = substr(text, 1, RSTART - 1)
    if (index(text, pid " (") != 1 || rest ~ /\n/ || split(rest, field, " ") < 22) exit 8
    if (field[2] !~ /^[0-9]+$/ || field[12] !~ /^[0-9]+$/ || field[13] !~ /^[0-9]+$/ || field[20] !~ /^[0-9]+$/ || field[22] !~ /^[0-9]+$/) exit 8
    seen++
    if (field[2] == tavrix_self) continue
    ticks = field[12] + field[13]
)tavrix"
        // The ticks since the start as the unsigned difference gives them: a process that
        // began after the uptime was read is 2^64 less a few ticks old.
        R"tavrix(    since = boot - field[20]
    if (since < 0) since += 18446744073709551616
    key = 0; cpu = 0
    if (since > 0) {
      key = tavrix_float(tavrix_float(ticks) * 100) / since
      jiffies = int(since / hz * hz)
      if (jiffies > 0) cpu = int(ticks * 1000 / jiffies)
    }
    if (rows < count) rows++
    else if (!count || !tavrix_before(key, pid, rows)) continue
    for (r = rows; r > 1 && tavrix_before(key, pid, r - 1); r--) {
      top_key[r] = top_key[r - 1]; top_pid[r] = top_pid[r - 1]; top_name[r] = top_name[r - 1]
      top_cpu[r] = top_cpu[r - 1]; top_rss[r] = top_rss[r - 1]
    }
    top_key[r] = key; top_pid[r] = pid; top_name[r] = substr(text, length(pid) + 3); top_cpu[r] = cpu; top_rss[r] = field[22]
  }
  if (!seen) exit 9
)tavrix"
        // One readlink for all programs, each link between two of a link whose target is
        // known, so that one it cannot read (a kernel thread, another account's process)
        // leaves nothing between two; a program of that name, one mark more or fewer, is unusual.
        R"tavrix(  if (rows) {
    reader = "exec readlink /proc/self/fd/0"
    for (r = 1; r <= rows; r++) reader = reader " /proc/" top_pid[r] "/exe /proc/self/fd/0"
    reader = reader " </dev/null 2>/dev/null"
    marks = 0; program = ""; lines = 0
    while ((reader | getline line) > 0) {
      if (line == "/dev/null") { if (marks) top_exe[marks] = program; marks++; program = ""; lines = 0 }
      else program = lines++ ? program "\n" line : line
    }
    close(reader)
    if (marks != rows + 1 || lines) exit 10
  }
  tavrix_json_init(); out = "{\"top_processes\":["
  RS = "\001"
  for (r = 1; r <= rows; r++) {
    cmdline = "/proc/" top_pid[r] "/cmdline"
    cmd = ""; first = 1
    while ((getline part < cmdline) > 0) { cmd = cmd (first ? "" : "\001") part; first = 0 }
    close(cmdline)
    gsub(/\0/, " ", cmd)
    sub(/ $/, "", cmd)
    gsub(/ +/, " ", cmd)
    if (cmd == "") cmd = "null"
    line = top_name[r]
    if (line ~ /[^ -~]/) {
      reader = "ps -p " top_pid[r] " -o comm= 2>/dev/null"
      RS = "\n"
      if ((reader | getline line) <= 0) line = ""
      RS = "\001"
      close(reader)
    }
    name = substr(line, 1, 15)
    sub(/[ \t]+$/, "", name)
    program = top_exe[r]
    gsub(/[[:cntrl:]]/, ".", program)
    gsub(/[^ -~]/, "?", program)
    if (program == "") program = "null"
    cpu = top_cpu[r] > 999 ? int(top_cpu[r] / 10) : top_cpu[r] / 10
    statm = "/proc/" top_pid[r] "/statm"
    pages = top_rss[r]; usage = "null"
    if ((getline line < statm) > 0) { split(line, field, " "); pages = field[2]; usage = sprintf("%.0f", pages * 4) }
    close(statm)
    mem = int(pages * page_kb * 1000 / total_kb)
    if (mem > 999) mem = 999
)tavrix"
        // Joined, not one sprintf: mawk's sprintf ends the program past 8 KiB, and a command
        // line can be far longer.
        R"tavrix(    out = out (r > 1 ? "," : "") "{\"pid\":" top_pid[r] ",\"name\":\"" tavrix_json(name) "\",\"cpu\":" sprintf("%.1f", cpu) ",\"mem\":" sprintf("%.1f", mem / 10) ",\"mem_usage\":" usage ",\"cmd\":\"" tavrix_json(cmd) "\",\"exe\":\"" tavrix_json(program) "\"}"
  }
  printf "%s]}\n", out
  exit
}' /proc/[0-9]* 2>/dev/null; then
)tavrix"
        "  ps $tavrix_who -o pid:10,%cpu:8,%mem:8,exe --sort=-%cpu 2>/dev/null"
        " | awk -v tavrix_top_process_count=\"$tavrix_top_process_count\" -v tavrix_who=\"$tavrix_who\" '\n"
        TAVRIX_MONITOR_AWK_ESCAPE
        "function take() {\n"
        "  if (!header) { header = 1; name_at = index($0, \"COMMAND\"); exe_at = index($0, \"EXE\"); return }\n"
        "  if ($1 !~ /^[0-9]+$/ || NF < 4 || !(name_at || exe_at)) return\n"
        "  rows++; pid[rows] = $1; cpu[rows] = $2; mem[rows] = $3\n"
        "  if (exe_at) { name[rows] = \"\"; exe[rows] = substr($0, exe_at) }\n"
        "  else { name[rows] = substr($0, name_at); exe[rows] = \"\"; sub(/[ \\t]+$/, \"\", name[rows]) }\n"
        "}\n"
        "rows >= tavrix_top_process_count + 0 { exit }\n"
        "{ take() }\n"
        "END {\n"
        "  if (!header) {\n"
        "    if (tavrix_who != \"-e\" && (getline self < \"/proc/self/stat\") > 0) { split(self, field, \" \"); tavrix_who = tavrix_who \",\" field[1] }\n"
        "    lister = \"ps \" tavrix_who \" -o pid:10,%cpu:8,%mem:8,comm --sort=-%cpu 2>/dev/null\"\n"
        "    while (rows < tavrix_top_process_count + 0 && (lister | getline) > 0) take()\n"
        "    close(lister)\n"
        "  }\n"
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
        "    if (exe_at) {\n"
        // A second line is a name with a line break in it.
        "      comm = \"/proc/\" pid[r] \"/comm\"\n"
        "      RS = \"\\n\"; line = \"\"; odd = 0\n"
        "      if ((getline line < comm) > 0 && (getline more < comm) > 0) odd = 1\n"
        "      close(comm)\n"
        "      if (odd || line ~ /[^ -~]/) {\n"
        "        reader = \"ps -p \" pid[r] \" -o comm= 2>/dev/null\"\n"
        "        if ((reader | getline line) <= 0) line = \"\"\n"
        "        close(reader)\n"
        "      }\n"
        "      RS = \"\\001\"\n"
        "      name[r] = substr(line, 1, 15)\n"
        "      sub(/[ \\t]+$/, \"\", name[r])\n"
        "    }\n"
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
        "}'\n"
        "fi\n");
    return script;
}

const QString &uptime()
{
    // The whole seconds as awk's int() gives them; a figure of another form takes awk.
    static const QString script = QStringLiteral(
        "tavrix_up=; read -r tavrix_up _ 2>/dev/null </proc/uptime\n"
        "tavrix_up=${tavrix_up%%.*}\n"
        TAVRIX_MONITOR_PLAIN_NUMBER_CASE("tavrix_up", "tavrix_up=")
        "if [ -n \"$tavrix_up\" ]; then printf '%s\\n' \"$tavrix_up\"; else awk '{print int($1)}' /proc/uptime; fi\n");
    return script;
}

#undef TAVRIX_MONITOR_PLAIN_NUMBER_CASE
#undef TAVRIX_MONITOR_DISK_AWK
#undef TAVRIX_MONITOR_MEMORY_AWK
#undef TAVRIX_MONITOR_NETWORK_AWK
#undef TAVRIX_MONITOR_AWK_ESCAPE
#undef TAVRIX_MONITOR_LOCALE

} // namespace tavrix::monitoringscripts
