# The disk sample from df's lines (the header first): the first five fields and the mount
# point, the rest of the line after them, blanks and all; every field a JSON string.
BEGIN { tavrix_json_init(); n = 0; printf "{\"fsSize\":[" }
NR > 1 && NF >= 6 {
  mount = $0
  for (i = 0; i < 5; i++) sub(/^[ \t]*[^ \t]+/, "", mount)
  sub(/^[ \t]+/, "", mount)
  if (n++) printf ","
  printf "{\"fs\":\"%s\",\"type\":\"%s\",\"size\":\"%s\",\"available\":\"%s\",\"percent\":\"%s\",\"mount\":\"%s\"}", tavrix_json($1), tavrix_json($2), tavrix_json($3), tavrix_json($4), tavrix_json($5), tavrix_json(mount)
}
END { print "]}" }
