# The network sample for interface names the shell does not put into JSON as they are.
# The arguments are the interface folders; tavrix_net_none is the pattern itself, what the
# shell passes when there is no folder.
function tavrix_net_counter(path,  value) {
  value = ""
  if ((getline value < path) <= 0) value = ""
  close(path)
  return value ~ /^[0-9]+$/ ? value : 0
}
BEGIN {
  tavrix_json_init(); n = 0; printf "{\"networkStat\":["
  for (i = 1; i < ARGC; i++) {
    tavrix_net_dir = ARGV[i]
    if (tavrix_net_dir == tavrix_net_none) continue
    tavrix_net_name = tavrix_net_dir
    sub(/.*\//, "", tavrix_net_name)
    if (tavrix_net_name == "lo" || tavrix_net_name == "docker0" || tavrix_net_name == "veth") continue
    tavrix_net_rx = tavrix_net_counter(tavrix_net_dir "/statistics/rx_bytes")
    tavrix_net_tx = tavrix_net_counter(tavrix_net_dir "/statistics/tx_bytes")
    if (n++) printf "\n,"
    printf "\n{\"interface\":\"%s\",\"rxBytes\":%s,\"txBytes\":%s}", tavrix_json(tavrix_net_name), tavrix_net_rx, tavrix_net_tx
  }
  print "\n]}"
  exit
}
