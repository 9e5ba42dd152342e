# Shared by both forms of the top processes.

# The command line of a process as the sample shows it: the NUL separators of its file
# turned into spaces, one trailing space removed, runs of spaces squeezed to one; "null"
# when the file is gone or empty.
#
# An awk whose strings hold NUL (GNU awk, mawk) reads the whole file as one record, or a
# few joined again, and turns each NUL into a space. One whose strings end at a NUL
# (BusyBox awk) ends a record at every NUL as well as at RS, and a pattern of a NUL is the
# empty pattern there, which matches between any two characters: its records are the
# arguments themselves, joined with spaces, the file's last NUL ending the last one. There
# a \001 inside an argument comes out as a space, and a trailing blank of a command line
# that does not end in a NUL stays.
function tavrix_cmdline(path,  saved, cmd, part, first, joiner) {
  saved = RS; RS = "\001"
  joiner = length(sprintf("a%cb", 0)) == 3 ? "\001" : " "
  cmd = ""; first = 1
  while ((getline part < path) > 0) { cmd = cmd (first ? "" : joiner) part; first = 0 }
  close(path)
  RS = saved
  if (joiner != " ") {
    gsub(/\0/, " ", cmd)
    sub(/ $/, "", cmd)
  }
  gsub(/ +/, " ", cmd)
  return cmd == "" ? "null" : cmd
}

# A name as ps shows it in the C locale when there is no ps to ask (BusyBox's has no -p):
# every byte outside printable ASCII as "?".
function tavrix_shown(name) {
  gsub(/[^ -~]/, "?", name)
  return name
}
