# The memory sample from /proc/meminfo, in kB; a line that is missing counts as 0.
BEGIN { t = 0; f = 0; b = 0; c = 0; st = 0; sf = 0 }
$1 == "MemTotal:" { t = $2 }
$1 == "MemFree:" { f = $2 }
$1 == "Buffers:" { b = $2 }
$1 == "Cached:" { c = $2 }
$1 == "SwapTotal:" { st = $2 }
$1 == "SwapFree:" { sf = $2 }
END {
  bc = b + c
  printf "{\"memory\":{\"total\":%.0f,\"free\":%.0f,\"used\":%.0f,\"buffcache\":%.0f,\"swapTotal\":%.0f,\"swapUsed\":%.0f,\"swapFree\":%.0f}}\n", t, f, t - f - bc, bc, st, st - sf, sf
}
