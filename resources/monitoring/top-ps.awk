# The top processes from ps, what the sample falls back to when the /proc form does not
# apply: one ps pass gives the figures and the program (its "exe" column, procps 4 and
# later; generous widths keep the columns where the header puts them), on standard input;
# awk reads the name, the command line and the resident pages from /proc itself. The name
# is what ps's "comm" column shows, the first 15 characters: ps's "comm" reads two more
# files of every process, so awk reads /proc's "comm" of the rows it keeps and asks ps only
# for a name that ps would show otherwise (one that is not plain printable ASCII). Only a
# ps without "exe" (it prints nothing) makes awk ask a second ps, with "comm" and without
# "exe", and the program of readlink, one child per row. A ps that knows neither (BusyBox's)
# gives the empty list.
#
# Variables: tavrix_top_process_count, the rows; tavrix_who, ps's choice of processes;
# tavrix_root, the folder that stands for / ("" on a server).
function take() {
  if (!header) { header = 1; name_at = index($0, "COMMAND"); exe_at = index($0, "EXE"); return }
  if ($1 !~ /^[0-9]+$/ || NF < 4 || !(name_at || exe_at)) return
  rows++; pid[rows] = $1; cpu[rows] = $2; mem[rows] = $3
  if (exe_at) { name[rows] = ""; exe[rows] = substr($0, exe_at) }
  else { name[rows] = substr($0, name_at); exe[rows] = ""; sub(/[ \t]+$/, "", name[rows]) }
}
rows >= tavrix_top_process_count + 0 { exit }
{ take() }
END {
  if (!header) {
    if (tavrix_who != "-e" && (getline self < "/proc/self/stat") > 0) { split(self, field, " "); tavrix_who = tavrix_who "," field[1] }
    lister = "ps " tavrix_who " -o pid:10,%cpu:8,%mem:8,comm --sort=-%cpu 2>/dev/null"
    while (rows < tavrix_top_process_count + 0 && (lister | getline) > 0) take()
    close(lister)
  }
  tavrix_json_init(); printf "{\"top_processes\":["
  for (r = 1; r <= rows; r++) {
    cmd = tavrix_cmdline(tavrix_root "/proc/" pid[r] "/cmdline")
    if (exe_at) {
      # A second line is a name with a line break in it.
      comm = tavrix_root "/proc/" pid[r] "/comm"
      line = ""; odd = 0
      if ((getline line < comm) > 0 && (getline more < comm) > 0) odd = 1
      close(comm)
      if (odd || line ~ /[^ -~]/) {
        reader = "ps -p " pid[r] " -o comm= 2>/dev/null"
        if ((reader | getline line) <= 0) line = tavrix_shown(line)
        close(reader)
      }
      name[r] = substr(line, 1, 15)
      sub(/[ \t]+$/, "", name[r])
    }
    program = exe[r]
    if (!exe_at) {
      reader = "readlink -f " tavrix_root "/proc/" pid[r] "/exe 2>/dev/null"
      if ((reader | getline program) <= 0) program = ""
      close(reader)
    }
    if (program == "" || program == "-") program = "null"
    statm = tavrix_root "/proc/" pid[r] "/statm"
    usage = "null"
    if ((getline pages < statm) > 0) { split(pages, field, " "); usage = sprintf("%.0f", field[2] * 4) }
    close(statm)
    if (r > 1) printf ","
    printf "{\"pid\":%s,\"name\":\"%s\",\"cpu\":%.1f,\"mem\":%.1f,\"mem_usage\":%s,\"cmd\":\"%s\",\"exe\":\"%s\"}", pid[r], tavrix_json(name[r]), cpu[r], mem[r], usage, tavrix_json(cmd), tavrix_json(program)
  }
  print "]}"
}
