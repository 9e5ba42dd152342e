# Shared by every awk program of the collectors: a JSON string body for any text, with
# the backslash, the double quote and every control character escaped.
function tavrix_json_init(  i) {
  for (i = 1; i < 32; i++) tavrix_json_ctl[sprintf("%c", i)] = sprintf("\\u%04x", i)
  tavrix_json_ctl[sprintf("%c", 127)] = "\\u007f"
}
function tavrix_json(s,  out, c) {
  out = ""
  while (match(s, /[[:cntrl:]"\\]/)) {
    c = substr(s, RSTART, 1)
    if (c == "\\") c = "\\\\"
    else if (c == "\"") c = "\\\""
    else if (c in tavrix_json_ctl) c = tavrix_json_ctl[c]
    out = out substr(s, 1, RSTART - 1) c
    s = substr(s, RSTART + 1)
  }
  return out s
}
