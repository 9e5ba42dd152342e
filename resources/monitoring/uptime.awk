# The whole seconds since boot, from /proc/uptime.
{ print int($1) }
