# The top processes from /proc, without ps: one awk reads /proc/PID/stat of every process
# (the arguments) and works out what ps's %cpu column shows and the order --sort=-%cpu
# gives; only the rows it keeps cost more: their command lines and statm, one readlink for
# all their programs and, for a name ps would show otherwise than it is, a ps for that row.
#
# ps's figures (procps 4): %cpu is (utime + stime) x 1000 over the whole clock ticks since
# the process began, boot_tics = int(uptime x CLK_TCK), in tenths, only the whole part
# above 99.9; it sorts by the finer (utime + stime) x 100 / (boot_tics - starttime), the
# product in single precision, equal figures in the order of /proc, by pid. %mem is the
# resident kB x 1000 over MemTotal, at most 99.9, here from statm as exact as ps's status
# (stat's resident pages are the kernel's quicker, rougher count). The program is what ps
# shows in the C locale: a control character as ".", any other byte outside printable
# ASCII as "?". CLK_TCK and the page size come without a process of their own: CLK_TCK is
# Linux's USER_HZ, 100 or on a few machines 1024, told apart by awk's own start in ticks
# over the seconds since boot, which a young process puts within a few hundredths of it;
# the page size is the kernel page size of awk's first mapping, its program.
#
# Anything unusual (a figure that is not a plain number, a stat not of the form "pid
# (name) state ...", less than 20 seconds since boot, another clock rate, links that
# cannot be read) ends the awk at once, printing nothing and failing, and the sample takes
# the ps form. Each kind of check ends it with a status of its own (3 to 11), so that a
# look at a server that takes the ps form tells why. A read error takes the ps form too:
# mawk ends on one, with status 2, which a process reaped between awk's opening its file
# and reading it gives; that is why the awk prints only once it has read everything. A
# process whose file is gone before it is opened has ended and is left out.
#
# Variables: tavrix_top_process_count, the rows; tavrix_self, the pid of the shell that
# runs the sample, whose children (this awk among them) only observe and are left out;
# tavrix_root, the folder that stands for / ("" on a server).

# x, a whole number, rounded to single precision as C's float holds it.
function tavrix_float(x,  unit, scaled, whole) {
  if (x < 16777216) return x
  for (unit = 2; x >= 16777216 * unit; unit *= 2) ;
  scaled = x / unit; whole = int(scaled)
  if (scaled - whole > 0.5 || (scaled - whole == 0.5 && whole % 2 == 1)) whole++
  return whole * unit
}
# Whether a process of that figure and pid comes before row r.
function tavrix_before(key, pid, r) {
  return key > top_key[r] || (key == top_key[r] && pid + 0 < top_pid[r] + 0)
}
# The programs of the rows kept, from the reader's lines: each between two marks (the link
# of the reader's standard input, /dev/null), so that a link it cannot read (a kernel
# thread, another account's process) leaves nothing between two; a program of that name,
# one mark more or fewer, is unusual. Whether the lines were of that form.
function tavrix_programs(reader, rows,  marks, program, lines, line) {
  marks = 0; program = ""; lines = 0
  while ((reader | getline line) > 0) {
    if (line == "/dev/null") { if (marks) top_exe[marks] = program; marks++; program = ""; lines = 0 }
    else program = lines++ ? program "\n" line : line
  }
  close(reader)
  return marks == rows + 1 && !lines
}
# awk's own start and the seconds since boot give the clock rate.
BEGIN {
  count = int(tavrix_top_process_count + 0)
  if (count < 0) count = 0
  line = ""
  if ((getline line < (tavrix_root "/proc/self/stat")) <= 0 || !match(line, /\)[^)]*$/)) exit 3
  close(tavrix_root "/proc/self/stat")
  split(substr(line, RSTART + 1), field, " "); began = field[20]
  line = ""
  if ((getline line < (tavrix_root "/proc/uptime")) <= 0 || line !~ /^[0-9]+(\.[0-9]+)? / || began !~ /^[0-9]+$/) exit 4
  close(tavrix_root "/proc/uptime")
  split(line, field, " "); up = field[1] + 0
  rate = up >= 20 ? began / up : 0
  if (rate >= 95 && rate <= 101) hz = 100
  else if (rate >= 972.8 && rate <= 1034.24) hz = 1024
  else exit 5
  boot = int(up * hz)
  page_kb = ""
  while ((getline line < (tavrix_root "/proc/self/smaps")) > 0) if (line ~ /^KernelPageSize:/) { split(line, field, " "); page_kb = field[2]; break }
  close(tavrix_root "/proc/self/smaps")
  if (page_kb !~ /^[1-9][0-9]*$/ || field[3] != "kB") exit 6
  total_kb = ""
  while ((getline line < (tavrix_root "/proc/meminfo")) > 0) if (line ~ /^MemTotal:/) { split(line, field, " "); total_kb = field[2]; break }
  close(tavrix_root "/proc/meminfo")
  if (total_kb !~ /^[1-9][0-9]*$/) exit 7
  rows = 0; seen = 0
  for (i = 1; i < ARGC; i++) {
    pid = ARGV[i]; sub(/.*\//, "", pid)
    if (pid !~ /^[0-9]+$/) continue
    file = ARGV[i] "/stat"; text = ""; lines = 0
    while ((getline line < file) > 0) text = lines++ ? text "\n" line : line
    close(file)
    if (!lines) continue
    # The name is between the first "(" and the last ")"; it may hold both, blanks and
    # line breaks, and what follows it none of them.
    if (!match(text, /\)[^)]*$/)) exit 8
    rest = substr(text, RSTART + 1); text = substr(text, 1, RSTART - 1)
    if (index(text, pid " (") != 1 || rest ~ /\n/ || split(rest, field, " ") < 22) exit 8
    if (field[2] !~ /^[0-9]+$/ || field[12] !~ /^[0-9]+$/ || field[13] !~ /^[0-9]+$/ || field[20] !~ /^[0-9]+$/ || field[22] !~ /^[0-9]+$/) exit 8
    seen++
    if (field[2] == tavrix_self) continue
    ticks = field[12] + field[13]
    # The ticks since the start as the unsigned difference gives them: a process that
    # began after the uptime was read is 2^64 less a few ticks old.
    since = boot - field[20]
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
  # The links go to a shell: a root of a quote is not one this text can quote.
  if (index(tavrix_root, "'")) exit 11
  if (rows) {
    mark = "'" tavrix_root "/proc/self/fd/0'"
    links = mark
    for (r = 1; r <= rows; r++) links = links " '" tavrix_root "/proc/" top_pid[r] "/exe' " mark
    if (!tavrix_programs("exec readlink " links " </dev/null 2>/dev/null", rows)) {
      # A readlink of one name at a time (BusyBox's): one for the first mark, which tells
      # that links are read at all, and one per program, each followed by a mark of its own.
      links = mark
      for (r = 1; r <= rows; r++) links = links " '" tavrix_root "/proc/" top_pid[r] "/exe'"
      if (!tavrix_programs("exec sh -c 'readlink \"$1\" && shift && for l in \"$@\"; do readlink \"$l\"; echo /dev/null; done' sh " links " </dev/null 2>/dev/null", rows)) exit 10
    }
  }
  tavrix_json_init(); out = "{\"top_processes\":["
  for (r = 1; r <= rows; r++) {
    cmd = tavrix_cmdline(tavrix_root "/proc/" top_pid[r] "/cmdline")
    line = top_name[r]
    if (line ~ /[^ -~]/) {
      reader = "ps -p " top_pid[r] " -o comm= 2>/dev/null"
      if ((reader | getline line) <= 0) line = tavrix_shown(top_name[r])
      close(reader)
    }
    name = substr(line, 1, 15)
    sub(/[ \t]+$/, "", name)
    program = top_exe[r]
    gsub(/[[:cntrl:]]/, ".", program)
    gsub(/[^ -~]/, "?", program)
    if (program == "") program = "null"
    cpu = top_cpu[r] > 999 ? int(top_cpu[r] / 10) : top_cpu[r] / 10
    statm = tavrix_root "/proc/" top_pid[r] "/statm"
    pages = top_rss[r]; usage = "null"
    if ((getline line < statm) > 0) { split(line, field, " "); pages = field[2]; usage = sprintf("%.0f", pages * 4) }
    close(statm)
    mem = int(pages * page_kb * 1000 / total_kb)
    if (mem > 999) mem = 999
    # Joined, not one sprintf: mawk's sprintf ends the program past 8 KiB, and a command
    # line can be far longer.
    out = out (r > 1 ? "," : "") "{\"pid\":" top_pid[r] ",\"name\":\"" tavrix_json(name) "\",\"cpu\":" sprintf("%.1f", cpu) ",\"mem\":" sprintf("%.1f", mem / 10) ",\"mem_usage\":" usage ",\"cmd\":\"" tavrix_json(cmd) "\",\"exe\":\"" tavrix_json(program) "\"}"
  }
  printf "%s]}\n", out
  exit
}
