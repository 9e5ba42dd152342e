# The memory sample: {"memory":{"total","free","used","buffcache","swapTotal","swapUsed",
# "swapFree"}} in kB from /proc/meminfo.
#
# Runs in the shell that reads it (see network.sh). The loader sets tavrix_mem_awk, the
# program of memory.awk. Parameters: TAVRIX_MONITOR_ROOT, TAVRIX_MONITOR_FORM ("awk").
#
# The six lines all come early in /proc/meminfo: the shell's read stops once it has them.
# A figure the shell's arithmetic would read otherwise than awk (not a plain number, a
# leading zero, more digits than awk's doubles hold exactly) or a line twice makes the
# sample the awk form.
LC_ALL=C; export LC_ALL
tavrix_mem_root=${TAVRIX_MONITOR_ROOT-}
tavrix_mem_t=; tavrix_mem_f=; tavrix_mem_b=; tavrix_mem_c=; tavrix_mem_st=; tavrix_mem_sf=
tavrix_mem_seen=0; tavrix_mem_odd=
case ${TAVRIX_MONITOR_FORM-} in awk) tavrix_mem_odd=1 ;; esac
while [ -z "$tavrix_mem_odd" ] && read -r tavrix_mem_key tavrix_mem_value _; do
  case $tavrix_mem_key in
  MemTotal:) [ -z "$tavrix_mem_t" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_t=$tavrix_mem_value ;;
  MemFree:) [ -z "$tavrix_mem_f" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_f=$tavrix_mem_value ;;
  Buffers:) [ -z "$tavrix_mem_b" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_b=$tavrix_mem_value ;;
  Cached:) [ -z "$tavrix_mem_c" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_c=$tavrix_mem_value ;;
  SwapTotal:) [ -z "$tavrix_mem_st" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_st=$tavrix_mem_value ;;
  SwapFree:) [ -z "$tavrix_mem_sf" ] || { tavrix_mem_odd=1; break; }; tavrix_mem_sf=$tavrix_mem_value ;;
  *) continue ;;
  esac
  case $tavrix_mem_value in 0|[1-9]*) ;; *) tavrix_mem_odd=1; break ;; esac
  case $tavrix_mem_value in *[!0-9]*|????????????????*) tavrix_mem_odd=1; break ;; esac
  tavrix_mem_seen=$((tavrix_mem_seen + 1))
  [ "$tavrix_mem_seen" -lt 6 ] || break
done <"$tavrix_mem_root/proc/meminfo"
if [ -n "$tavrix_mem_odd" ]; then
  # shellcheck disable=SC2154 # set by the loader
  awk "$tavrix_mem_awk" "$tavrix_mem_root/proc/meminfo"
else
  tavrix_mem_bc=$((${tavrix_mem_b:-0} + ${tavrix_mem_c:-0}))
  printf '{"memory":{"total":%s,"free":%s,"used":%s,"buffcache":%s,"swapTotal":%s,"swapUsed":%s,"swapFree":%s}}\n' \
    "${tavrix_mem_t:-0}" "${tavrix_mem_f:-0}" "$((${tavrix_mem_t:-0} - ${tavrix_mem_f:-0} - tavrix_mem_bc))" "$tavrix_mem_bc" \
    "${tavrix_mem_st:-0}" "$((${tavrix_mem_st:-0} - ${tavrix_mem_sf:-0}))" "${tavrix_mem_sf:-0}"
fi
