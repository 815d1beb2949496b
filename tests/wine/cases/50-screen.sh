# The connection screen served by kestova.exe under Wine, driven from Linux over loopback as its
# page would drive it: a dry run with --setup (the saved server is ignored, the scan finds the
# devserver on 127.0.0.1) serves api/state and api/connect, saves the chosen server in a client
# home whose path is Korean, logs with CR LF, and writes its report with CR LF early and at the end.
set -e
port=8393
devserver_up $port
home="$WORK/진료실 사용자/케스토바"
mkdir -p "$home"
printf '{"server": "10.99.0.9:%s"}' $port >"$home/client.json"
report="$WORK/연결 화면.json"
drive() { python3 "$SUITE_DIR/../lab/drive_helper.py" "$page" "$@"; }
wine_run "$WINE_KESTOVA" --version --report "$(winpath "$WORK/identity.json")"
tag=$(json_member "$WORK/identity.json" tag)

KESTOVA_CLIENT_HOME="$(winpath "$home")" \
  "$WINE" "$WINE_KESTOVA" --setup --dry-run --port $port --report "$(winpath "$report")" --idle 60 \
  >"$WORK/screen.out" 2>&1 &
launcher=$!
at_exit "kill $launcher 2>/dev/null"
wait_for_file "$report.page" 300
wait_for_file "$report"
page=$(cat "$report.page")
[[ "$page" =~ ^http://127\.0\.0\.1:[0-9]+/[A-Za-z0-9_-]+/connect\.html$ ]] || fail "page URL: $page"
expect_eq "$(json_member "$report" opened)" '"dry-run"' "opened in the early report"
expect_eq "$(json_member "$report" result)" "(absent)" "result in the early report"

server="{\"host\": \"127.0.0.1\", \"port\": $port, \"version\": \"1.4.0\", \"tag\": \"1.4.0+wine\"}"
drive state >"$WORK/state.json"
expect_eq "$(json_member "$WORK/state.json" version)" "$tag" "state: version"
expect_eq "$(json_member "$WORK/state.json" saved)" "\"10.99.0.9:$port\"" "state: saved"
expect_eq "$(json_member "$WORK/state.json" found)" "[$server]" "state: found"
expect_eq "$(json_member "$WORK/state.json" platform)" '"windows"' "state: platform"
drive connect "127.0.0.1:$port" >"$WORK/connect.json"
expect_eq "$(cat "$WORK/connect.json")" "{\"ok\": true, \"url\": \"http://127.0.0.1:$port/web/\"}" "connect answer"

# The helper ends 4 seconds after the connect, noticing it within its 2-second period.
poll 150 0.1 ended $launcher || true
code=0
wait $launcher || code=$?
expect_eq "$code" 0 "exit code after a saved connection"

python3 - "$report" <<'PY' || fail "report lines"
import sys
data = open(sys.argv[1], "rb").read()
lines = data.split(b"\n")
assert all(line.endswith(b"\r") for line in lines[:-1]) and not lines[-1].endswith(b"\r"), data
PY
expect_eq "$(json_member "$report" mode)" '"page"' "mode"
expect_eq "$(json_member "$report" page)" '"http://127.0.0.1/…/connect.html"' "masked page"
expect_eq "$(json_member "$report" saved_before)" "\"10.99.0.9:$port\"" "saved_before"
expect_eq "$(json_member "$report" found)" "[$server]" "found"
expect_eq "$(json_member "$report" result)" \
  "{\"ok\": true, \"server\": \"127.0.0.1:$port\", \"url\": \"http://127.0.0.1:$port/web/\", \"version\": \"1.4.0\"}" "result"

expect_eq "$(json_member "$home/client.json" server)" "\"127.0.0.1:$port\"" "saved server"
expect_eq "$(json_member "$home/client.json" client)" "$tag" "client of the saved server"
log="$home/client.log"
[ -f "$log" ] || fail "no client.log in the Korean client home"
python3 - "$log" <<'PY' || fail "log lines end with CR LF"
import sys
data = open(sys.argv[1], "rb").read()
assert data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n"), data
PY
log_messages "$home" >"$WORK/log-lines"
grep -qx "시작 ${tag//\"/} · page · .*" "$WORK/log-lines" || fail "no start line: $(cat "$WORK/log-lines")"
grep -qxF "연결 화면에서 저장 127.0.0.1:$port (서버 판 1.4.0)" "$WORK/log-lines" ||
  fail "no save line: $(cat "$WORK/log-lines")"
