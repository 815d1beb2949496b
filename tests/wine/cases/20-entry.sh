# kestova.exe itself: a GUI-subsystem program that still answers on a console, reads its command
# line as UTF-16 and writes its report with CR LF line ends, under a folder with a Korean name.
set -e
subsystem=$(od -An -t u2 -j $(( $(od -An -t u4 -j 60 -N 4 "$WINE_KESTOVA") + 92 )) -N 2 "$WINE_KESTOVA" | tr -d ' ')
expect_eq "$subsystem" 2 "PE subsystem (2 = Windows GUI)"

folder="$WORK/진료실 문서"
mkdir -p "$folder"
KESTOVA_CLIENT_HOME="$(winpath "$folder/home")" wine_run "$WINE_KESTOVA" --version --report "$(winpath "$folder/보고서.json")"
report=$(cat "$folder/보고서.json")
printf '%s' "$report" | head -n 1 | od -c | grep -q '{  \\r  \\n' || fail "report does not use CR LF"
printf '%s' "$report" | tr -d '\r' | grep -q '^ "tag": "[0-9.]*+[0-9a-f]\{7\}"$' || fail "report has no packaged tag: $report"
[ "$(tail -c 1 "$folder/보고서.json")" = "}" ] || fail "report ends with a line end"
[ ! -e "$folder/home" ] || fail "--version created the client home"

help=$(wine_run "$WINE_KESTOVA" --help)
printf '%s' "$help" | grep -q '^사용법: 케스토바' || fail "help text: $help"
set +e
usage=$(wine_run "$WINE_KESTOVA" --port abc 2>&1)
code=$?
set -e
expect_eq "$code" 2 "exit code of a usage error"
printf '%s' "$usage" | grep -q '^케스토바: ' || fail "usage error text: $usage"

# Started from a console without redirection, a GUI program has no standard handles of its own:
# the help and the usage error reach the console of its parent, as the right characters.
console_run() {  # console_run WHAT ARGUMENTS...: the launcher under a console parent; sets $code
  code=0
  on_terminal "$WORK/console-$1" "$WINE" "$(wine_tool parent)" --no-std-handles "$WINE_KESTOVA" \
    "${@:2}" || code=$?
}
console_run help --help
expect_eq "$code" 0 "exit code of the help on a console"
grep -q '^사용법: 케스토바' "$WORK/console-help" || fail "help on a console: $(cat "$WORK/console-help")"
console_run usage --port abc
expect_eq "$code" 2 "exit code of a usage error on a console"
grep -q '^케스토바: ' "$WORK/console-usage" || fail "usage error on a console: $(cat "$WORK/console-usage")"

# On a Korean Windows the OS's reasons are Korean, and they reach standard error as UTF-8.
env LC_ALL=ko_KR.UTF-8 "$WINE" "$WINE_KESTOVA" --version --report 'C:\no such folder\r.json' \
  >"$WORK/korean-reason" 2>&1 || true
python3 -c '
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-8")
reason = text.partition("를 쓰지 못했어요: ")[2]
sys.exit(0 if re.search("[\uac00-\ud7a3]", reason) else 1)
' "$WORK/korean-reason" || fail "the reason of a failed report write: $(od -c "$WORK/korean-reason" | head)"
