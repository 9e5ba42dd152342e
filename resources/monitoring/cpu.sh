# One reading of the processor lines of /proc/stat, as they are: the line of the whole
# machine ("cpu") and one per processor ("cpu0"...); the tab computes the figures from the
# change since its reading before.
#
# Runs in the shell that reads it (see network.sh). Parameter: TAVRIX_MONITOR_ROOT.
#
# The shell's own read, which takes a byte per system call: the processor lines come first
# in /proc/stat, one for the whole machine and one per processor online, and the reading
# stops after them instead of going through the long interrupt line after them. Without a
# count of the processors online it stops at the first other line.
tavrix_cpu_root=${TAVRIX_MONITOR_ROOT-}
tavrix_cpu_left=0; tavrix_cpu_online=
IFS= read -r tavrix_cpu_online 2>/dev/null <"$tavrix_cpu_root/sys/devices/system/cpu/online"
while [ -n "$tavrix_cpu_online" ]; do
  tavrix_cpu_range=${tavrix_cpu_online%%,*}
  tavrix_cpu_online=${tavrix_cpu_online#"$tavrix_cpu_range"}; tavrix_cpu_online=${tavrix_cpu_online#,}
  tavrix_cpu_low=${tavrix_cpu_range%-*}; tavrix_cpu_high=${tavrix_cpu_range#*-}
  # Plain decimal numbers only, as awk would print them: anything else is no count.
  case $tavrix_cpu_low in 0|[1-9]*) ;; *) tavrix_cpu_left=-1; break ;; esac
  case $tavrix_cpu_low in *[!0-9]*|????????????????*) tavrix_cpu_left=-1; break ;; esac
  case $tavrix_cpu_high in 0|[1-9]*) ;; *) tavrix_cpu_left=-1; break ;; esac
  case $tavrix_cpu_high in *[!0-9]*|????????????????*) tavrix_cpu_left=-1; break ;; esac
  if [ "$tavrix_cpu_low" -gt "$tavrix_cpu_high" ]; then tavrix_cpu_left=-1; break; fi
  tavrix_cpu_left=$((tavrix_cpu_left + tavrix_cpu_high - tavrix_cpu_low + 1))
done
if [ "$tavrix_cpu_left" -gt 0 ]; then tavrix_cpu_left=$((tavrix_cpu_left + 1)); else tavrix_cpu_left=0; fi
tavrix_cpu_lines=
while read -r tavrix_cpu_line; do
  case $tavrix_cpu_line in
  'cpu '*|cpu[0-9]*) tavrix_cpu_lines="$tavrix_cpu_lines$tavrix_cpu_line
" ;;
  *) break ;;
  esac
  tavrix_cpu_left=$((tavrix_cpu_left - 1))
  [ "$tavrix_cpu_left" -ne 0 ] || break
done <"$tavrix_cpu_root/proc/stat"
printf '%s' "$tavrix_cpu_lines"
