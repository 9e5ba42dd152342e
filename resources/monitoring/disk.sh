# The disk sample: {"fsSize":[{"fs","type","size","available","percent","mount"}...]}, all
# strings, from df without tmpfs; the mount point is the rest of df's line after its fifth
# field, blanks and all. A df that fails or knows no --output gives the empty list.
#
# Runs in the shell that reads it (see network.sh). The loader sets tavrix_disk_awk, the
# programs of json.awk and disk.awk. Parameter: TAVRIX_MONITOR_FORM ("awk").
#
# The lines go into JSON strings as they are only when every character of them is plain
# printable ASCII other than the double quote and the backslash; otherwise the sample
# takes the awk form, which escapes anything.
LC_ALL=C; export LC_ALL
tavrix_disk_take() {
  [ $# -ge 6 ] || return 0
  tavrix_disk_mount=$tavrix_disk_line
  for tavrix_disk_field in "$1" "$2" "$3" "$4" "$5"; do
    tavrix_disk_mount=${tavrix_disk_mount#"${tavrix_disk_mount%%[! ]*}"}
    tavrix_disk_mount=${tavrix_disk_mount#"$tavrix_disk_field"}
  done
  tavrix_disk_mount=${tavrix_disk_mount#"${tavrix_disk_mount%%[! ]*}"}
  tavrix_disk_out="$tavrix_disk_out$tavrix_disk_sep{\"fs\":\"$1\",\"type\":\"$2\",\"size\":\"$3\",\"available\":\"$4\",\"percent\":\"$5\",\"mount\":\"$tavrix_disk_mount\"}"
  tavrix_disk_sep=,
}
tavrix_disk_lines=$(df -x tmpfs --output=source,fstype,size,avail,pcent,target 2>/dev/null)
tavrix_disk_out=; tavrix_disk_sep=; tavrix_disk_odd=; tavrix_disk_header=1
case ${TAVRIX_MONITOR_FORM-} in awk) tavrix_disk_odd=1 ;; esac
tavrix_disk_glob=; case $- in *f*) ;; *) tavrix_disk_glob=1; set -f ;; esac
tavrix_disk_had_ifs=${IFS+1}; tavrix_disk_ifs=$IFS
IFS='
'
for tavrix_disk_line in $tavrix_disk_lines; do
  [ -z "$tavrix_disk_odd" ] || break
  case $tavrix_disk_line in *[!\ -~]*|*[\"\\]*) tavrix_disk_odd=1; break ;; esac
  if [ -n "$tavrix_disk_header" ]; then tavrix_disk_header=; continue; fi
  IFS=' '
  # shellcheck disable=SC2086 # split into df's fields on purpose, globbing off
  tavrix_disk_take $tavrix_disk_line
  IFS='
'
done
if [ -n "$tavrix_disk_had_ifs" ]; then IFS=$tavrix_disk_ifs; else unset IFS; fi
if [ -n "$tavrix_disk_glob" ]; then set +f; fi
if [ -n "$tavrix_disk_odd" ]; then
  # shellcheck disable=SC2154 # set by the loader
  printf '%s\n' "$tavrix_disk_lines" | awk "$tavrix_disk_awk"
else
  printf '{"fsSize":[%s]}\n' "$tavrix_disk_out"
fi
