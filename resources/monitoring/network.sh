# The network sample: {"networkStat":[{"interface","rxBytes","txBytes"}...]} for every
# interface under /sys/class/net but "lo", "docker0" and "veth", in the shell's order.
#
# Runs in the shell that reads it, not in a subshell of its own: it sets only variables of
# its prefix, each before it reads it, and leaves the shell's options and IFS as they were.
# The loader sets tavrix_net_awk, the awk program of network.awk, before this text.
# Parameters, for tests and for a look by hand; unset on a server:
#   TAVRIX_MONITOR_ROOT  a folder that stands for / (its proc and sys are read)
#   TAVRIX_MONITOR_FORM  "awk": the awk form whatever the names
LC_ALL=C; export LC_ALL
tavrix_net_root=${TAVRIX_MONITOR_ROOT-}
tavrix_net_out=; tavrix_net_sep=; tavrix_net_odd=
case ${TAVRIX_MONITOR_FORM-} in awk) tavrix_net_odd=1 ;; esac
tavrix_net_nl='
'
# The counters go into the JSON as they are only when the name is of these characters;
# any other name makes the sample the awk form, which escapes anything.
for tavrix_net_dir in "$tavrix_net_root"/sys/class/net/*; do
  [ -z "$tavrix_net_odd" ] || break
  case $tavrix_net_dir in "$tavrix_net_root/sys/class/net/*") continue ;; esac
  tavrix_net_name=${tavrix_net_dir##*/}
  case $tavrix_net_name in lo|docker0|veth) continue ;; esac
  case $tavrix_net_name in *[!A-Za-z0-9._:@+-]*) tavrix_net_odd=1; break ;; esac
  tavrix_net_rx=; IFS= read -r tavrix_net_rx 2>/dev/null <"$tavrix_net_dir/statistics/rx_bytes"
  case $tavrix_net_rx in ''|*[!0-9]*) tavrix_net_rx=0 ;; esac
  tavrix_net_tx=; IFS= read -r tavrix_net_tx 2>/dev/null <"$tavrix_net_dir/statistics/tx_bytes"
  case $tavrix_net_tx in ''|*[!0-9]*) tavrix_net_tx=0 ;; esac
  tavrix_net_out="$tavrix_net_out$tavrix_net_sep$tavrix_net_nl{\"interface\":\"$tavrix_net_name\",\"rxBytes\":$tavrix_net_rx,\"txBytes\":$tavrix_net_tx}"
  tavrix_net_sep="$tavrix_net_nl,"
done
if [ -n "$tavrix_net_odd" ]; then
  # shellcheck disable=SC2154 # set by the loader
  awk -v tavrix_net_none="$tavrix_net_root/sys/class/net/*" "$tavrix_net_awk" "$tavrix_net_root"/sys/class/net/*
else
  printf '{"networkStat":[%s\n]}\n' "$tavrix_net_out"
fi
