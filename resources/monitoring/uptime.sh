# The whole seconds since boot, as awk's int() gives them; a figure of another form than a
# plain number takes awk.
#
# Runs in the shell that reads it (see network.sh). The loader sets tavrix_up_awk, the
# program of uptime.awk. Parameters: TAVRIX_MONITOR_ROOT, TAVRIX_MONITOR_FORM ("awk").
tavrix_up_root=${TAVRIX_MONITOR_ROOT-}
tavrix_up=; read -r tavrix_up _ 2>/dev/null <"$tavrix_up_root/proc/uptime"
tavrix_up=${tavrix_up%%.*}
case $tavrix_up in 0|[1-9]*) ;; *) tavrix_up= ;; esac
case $tavrix_up in *[!0-9]*|????????????????*) tavrix_up= ;; esac
case ${TAVRIX_MONITOR_FORM-} in awk) tavrix_up= ;; esac
if [ -n "$tavrix_up" ]; then
  printf '%s\n' "$tavrix_up"
else
  # shellcheck disable=SC2154 # set by the loader
  awk "$tavrix_up_awk" "$tavrix_up_root/proc/uptime"
fi
