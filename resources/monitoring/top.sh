# The top processes: {"top_processes":[{"pid","name","cpu","mem","mem_usage","cmd","exe"}
# ...]}, the busiest first; as many rows as the first parameter says, 8 without one.
#
# Runs in the shell that reads it (see network.sh). The loader sets tavrix_top_proc_awk and
# tavrix_top_ps_awk, the programs of top-proc.awk and top-ps.awk (each after json.awk and
# process.awk). Parameters: TAVRIX_MONITOR_ROOT, TAVRIX_MONITOR_FORM ("ps": the ps form).
#
# Without ps in the common case (top-proc.awk): on the server, starting a process costs
# more than anything else a sample does, and ps reads two more files and a link of every
# process besides. Whatever that form finds unusual makes the sample the ps form's.
LC_ALL=C; export LC_ALL
tavrix_top_process_count=${1:-8}
tavrix_top_root=${TAVRIX_MONITOR_ROOT-}
# The script's own processes are left out: they only observe, and ps, often among the
# busiest, can be reaped between awk opening its /proc file and reading it, which ends mawk
# with a read error and cuts the list. /proc/self read by the builtin read is the shell
# doing the reading, this script's shell, the parent of awk and ps; in the ps form awk adds
# itself, the parent of the second ps.
tavrix_self=; read -r tavrix_self _ 2>/dev/null <"$tavrix_top_root/proc/self/stat"
tavrix_who=-e; case $tavrix_self in ''|*[!0-9]*) ;; *) tavrix_who="-N --ppid $tavrix_self" ;; esac
tavrix_top_odd=; case $tavrix_who in -e) tavrix_top_odd=1 ;; esac
case ${TAVRIX_MONITOR_FORM-} in ps) tavrix_top_odd=1 ;; esac
# shellcheck disable=SC2154 # set by the loader
if [ -n "$tavrix_top_odd" ] || ! awk -v tavrix_top_process_count="$tavrix_top_process_count" \
  -v tavrix_self="$tavrix_self" -v tavrix_root="$tavrix_top_root" "$tavrix_top_proc_awk" \
  "$tavrix_top_root"/proc/[0-9]* 2>/dev/null; then
  # shellcheck disable=SC2086 # ps's options, split on purpose
  ps $tavrix_who -o pid:10,%cpu:8,%mem:8,exe --sort=-%cpu 2>/dev/null \
    | awk -v tavrix_top_process_count="$tavrix_top_process_count" -v tavrix_who="$tavrix_who" \
      -v tavrix_root="$tavrix_top_root" "$tavrix_top_ps_awk"
fi
