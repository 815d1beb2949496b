# Scenarios of the end-to-end suite (see start-e2e), one function each, for both programs: what
# differs between them (how the program starts, paths, line ends, the stand-ins for Edge and the
# default browser) is the runner's, e2e-linux.sh or e2e-windows.sh, sourced before this file.
# Every scenario runs in a process of its own with `set -e`, starts the servers it needs and leaves
# none behind.
source "$E2E_HERE/../lib/checks.sh"

devserver=$E2E_DEVSERVER
work=$E2E_WORK
home=$work/home
# A failed check shows the end of what the launcher printed.
FAIL_LOG=$work/out
scan_line='^훑기 254곳 · 열린 포트 [0-9]* · 케스토바 [0-9]* · [0-9.]*초$'
reason_none="같은 공유기에서 케스토바 서버를 찾지 못했어요 — 주소를 직접 넣어 주세요."
declare -A servers

e2e_setup() {
  rm -rf "$home" "$work"/r.json* "$work/run"
  mkdir -p "$home" "$work/run"
  runner_setup
  tag=$(program_tag)
}
e2e_teardown() {
  local pid
  runner_teardown
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
}
server_up() {  # server_up HOST ADDR PORT VERSION: kestova-devserver on HOST
  lab_bg "$1" "$work/$1-$3.log" "$devserver" --listen "$2:$3" --version "$4" --tag "$4+lab"
  servers[$1-$3]=$LAB_PID
  lab_wait_port pc "$2" "$3"
}
server_down() {  # server_down HOST PORT
  kill "${servers[$1-$2]}"
  wait "${servers[$1-$2]}" 2>/dev/null || true
  unset "servers[$1-$2]"
}
saved_server() {
  printf '{"server": "%s", "saved_at": "2026-01-01T00:00:00", "client": "old"}' "$1" > "$home/client.json"
}
launch() {  # launch ARGS...: runs the launcher on the PC; its exit code is in $code
  set +e
  program "$@" > "$work/out" 2>&1
  code=$?
  set -e
}
launch_in_background() {  # as launch, without waiting; the launcher's pid is in $launcher
  program "$@" > "$work/out" 2>&1 &
  launcher=$!
}
wait_for_page() {
  poll 150 0.1 test -s "$work/r.json.page" -a -s "$work/r.json" || { fail "no page companion"; return; }
  page=$(cat "$work/r.json.page")
}
report() { python3 "$E2E_HERE/check_report.py" "$work/r.json" "$1" "$REPORT_EOL" || fail "report"; }
saved_is() {
  python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["server"] == sys.argv[2]' "$home/client.json" "$1" ||
    fail "client.json does not hold $1"
}
has_line() { log_messages "$home" | grep -qxF -- "$1" || fail "the log lacks [$1]: $(log_messages "$home")"; }
no_line() { ! log_messages "$home" | grep -q -- "$1" || fail "the log has [$1]"; }
info() { printf '{"host": "%s", "port": %s, "version": "%s", "tag": "%s+lab"}' "$1" "$2" "$3" "$3"; }

scenario_first_start_then_saved() {
  server_up srv1 10.77.0.13 8300 1.4.0
  launch --report "$work/r.json"
  expect_eq "$code" 0 "exit code"
  report "{\"mode\": \"found1\", \"url\": \"http://10.77.0.13:8300/web/\", \"found\": [$(info 10.77.0.13 8300 1.4.0)],
           \"saved_before\": \"\", \"opened\": \"edge\"}"
  saved_is 10.77.0.13:8300
  expect_eq "$(edge_args)" "--app=http://10.77.0.13:8300/web/" "Edge's arguments"
  log_messages "$home" | grep -q "$scan_line" || fail "no scan line: $(log_messages "$home")"
  has_line "시작 $tag · found1 · 10.77.0.13:8300"

  forget_calls
  launch --report "$work/r.json"
  expect_eq "$code" 0 "exit code of the next start"
  report '{"mode": "saved", "url": "http://10.77.0.13:8300/web/", "found": [], "saved_before": "10.77.0.13:8300", "opened": "edge"}'
  expect_eq "$(log_messages "$home" | grep -c '^훑기')" 1 "scan lines (the first start's only)"
  has_line "시작 $tag · saved · 10.77.0.13:8300"
  expect_eq "$(edge_args)" "--app=http://10.77.0.13:8300/web/" "Edge's arguments"
}

scenario_saved_host_name_keeps_the_name() {
  server_up srv1 10.77.0.13 8300 1.4.0
  saved_server reception-pc:8300
  launch --report "$work/r.json"
  expect_eq "$code" 0 "exit code"
  report '{"mode": "saved", "url": "http://reception-pc:8300/web/", "found": [], "saved_before": "reception-pc:8300", "opened": "edge"}'
  no_line "^훑기"
}

scenario_saved_server_gone_another_found() {
  server_up srv2 10.77.0.14 8300 1.5.0
  saved_server 10.77.0.13:8300
  launch --report "$work/r.json"
  expect_eq "$code" 0 "exit code"
  report "{\"mode\": \"found1\", \"url\": \"http://10.77.0.14:8300/web/\", \"found\": [$(info 10.77.0.14 8300 1.5.0)],
           \"saved_before\": \"10.77.0.13:8300\", \"opened\": \"edge\"}"
  has_line "저장된 주소 10.77.0.13:8300 가 답하지 않아 다시 찾음"
  saved_is 10.77.0.14:8300
}

scenario_two_servers_connect_on_the_screen() {
  server_up srv1 10.77.0.13 8300 1.4.0
  server_up srv2 10.77.0.14 8300 1.5.0
  launch_in_background --dry-run --report "$work/r.json"
  wait_for_page
  [[ "$page" =~ ^http://127\.0\.0\.1:[0-9]+/[A-Za-z0-9_-]{24}/connect\.html$ ]] || fail "page companion: $page"
  found="[$(info 10.77.0.13 8300 1.4.0), $(info 10.77.0.14 8300 1.5.0)]"
  report "{\"mode\": \"page\", \"url\": \"\", \"found\": $found, \"saved_before\": \"\",
           \"page\": \"http://127.0.0.1/…/connect.html\", \"opened\": \"dry-run\"}"
  has_line "시작 $tag · page · "
  expect_eq "$(lab_exec pc python3 "$E2E_HERE/drive_helper.py" "$page" state)" \
    "{\"version\": \"$tag\", \"port\": 8300, \"saved\": \"\", \"found\": $found, \"reason\": \"\", \"platform\": \"windows\"}" \
    "api/state"
  answer=$(lab_exec pc python3 "$E2E_HERE/drive_helper.py" "$page" connect 10.77.0.14)
  start=$(millis)
  expect_eq "$answer" '{"ok": true, "url": "http://10.77.0.14:8300/web/"}' "connect answer"
  wait "$launcher" && code=0 || code=$?
  elapsed=$(( $(millis) - start ))
  expect_eq "$code" 0 "exit code"
  [ "$elapsed" -gt 3000 ] && [ "$elapsed" -lt 6500 ] || fail "the launcher ended ${elapsed} ms after the connect"
  report "{\"mode\": \"page\", \"url\": \"\", \"found\": $found, \"saved_before\": \"\", \"page\": \"http://127.0.0.1/…/connect.html\",
           \"opened\": \"dry-run\", \"result\": {\"ok\": true, \"server\": \"10.77.0.14:8300\",
           \"url\": \"http://10.77.0.14:8300/web/\", \"version\": \"1.5.0\"}}"
  saved_is 10.77.0.14:8300
  has_line "연결 화면에서 저장 10.77.0.14:8300 (서버 판 1.5.0)"
}

scenario_exit_while_the_helper_still_serves() {
  server_up srv1 10.77.0.13 8300 1.4.0
  server_up srv2 10.77.0.14 8300 1.5.0
  launch_in_background --dry-run --report "$work/r.json"
  wait_for_page
  port=${page#http://127.0.0.1:}
  port=${port%%/*}
  # The page holds a connection open without finishing its request, and a rescan is in flight
  # when the connect's close delay ends the run.
  lab_exec pc python3 -c 'import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.send(b"GET /")
time.sleep(20)' "$port" &
  holder=$!
  lab_exec pc python3 "$E2E_HERE/drive_helper.py" "$page" connect 10.77.0.13 > /dev/null
  sleep 3.5
  lab_exec pc timeout 20 python3 "$E2E_HERE/drive_helper.py" "$page" scan > /dev/null 2>&1 &
  start=$(millis)
  wait "$launcher" && code=0 || code=$?
  elapsed=$(( $(millis) - start ))
  kill "$holder" 2>/dev/null || true
  expect_eq "$code" 0 "exit code"
  [ "$elapsed" -lt 3000 ] || fail "the launcher hung ${elapsed} ms at its end"
}

scenario_screen_through_a_flood_of_refused_connections() {
  # A local process keeps 600 connections to the helper that it refuses and whose answers nobody
  # reads, renewed every second, under a desktop's open-file limit: the screen's requests are
  # still answered, and a connect made there afterwards ends the run as usual.
  server_up srv1 10.77.0.13 8300 1.4.0
  ulimit -n 1024
  launch_in_background --setup --dry-run --report "$work/r.json"
  wait_for_page
  lab_exec pc python3 "$E2E_HERE/flood.py" "$page" 600 6 || fail "the screen through the flood"
  expect_eq "$(lab_exec pc python3 "$E2E_HERE/drive_helper.py" "$page" connect 10.77.0.13)" \
    '{"ok": true, "url": "http://10.77.0.13:8300/web/"}' "connect answer after the flood"
  wait "$launcher" && code=0 || code=$?
  expect_eq "$code" 0 "exit code"
}

scenario_nothing_found_idles_out() {
  launch --dry-run --idle 3 --report "$work/r.json"
  expect_eq "$code" 2 "exit code"
  report '{"mode": "page", "url": "", "found": [], "saved_before": "", "page": "http://127.0.0.1/…/connect.html", "opened": "dry-run", "result": {}}'
  has_line "시작 $tag · page · $reason_none"
  has_line "연결 화면을 0분 동안 손대지 않아 닫음"
  [ ! -e "$home/client.json" ] || fail "something was saved"
  saved_server 10.77.0.99:8300
  launch --dry-run --idle 1 --report "$work/r.json"
  expect_eq "$code" 2 "exit code with a saved address"
  has_line "시작 $tag · page · 지난번 서버(10.77.0.99:8300)가 답하지 않고, 같은 공유기에서도 찾지 못했어요 — 주소를 직접 넣어 주세요."
}

scenario_setup_shows_the_screen_despite_a_saved_server() {
  server_up srv1 10.77.0.13 8300 1.4.0
  saved_server 10.77.0.13:8300
  before=$(cat "$home/client.json")
  launch --setup --dry-run --idle 1 --report "$work/r.json"
  expect_eq "$code" 2 "exit code"
  report "{\"mode\": \"page\", \"url\": \"\", \"found\": [$(info 10.77.0.13 8300 1.4.0)], \"saved_before\": \"10.77.0.13:8300\",
           \"page\": \"http://127.0.0.1/…/connect.html\", \"opened\": \"dry-run\", \"result\": {}}"
  expect_eq "$(cat "$home/client.json")" "$before" "client.json"
  no_line "저장된 주소"
}

scenario_no_local() {
  server_up srv1 10.77.0.13 8300 1.4.0
  # A server on the PC itself, listening on every interface: found as 127.0.0.1, not twice.
  server_up pc 0.0.0.0 8300 9.9.9
  launch --dry-run --idle 0.5 --report "$work/r.json"
  report "{\"mode\": \"page\", \"url\": \"\", \"found\": [$(info 127.0.0.1 8300 9.9.9), $(info 10.77.0.13 8300 1.4.0)],
           \"saved_before\": \"\", \"page\": \"*\", \"opened\": \"dry-run\", \"result\": {}}"
  # Without the loopback probe the PC's own server shows under its LAN address.
  launch --no-local --dry-run --idle 0.5 --report "$work/r.json"
  report "{\"mode\": \"page\", \"url\": \"\", \"found\": [$(info 10.77.0.13 8300 1.4.0), $(info 10.77.0.21 8300 9.9.9)],
           \"saved_before\": \"\", \"page\": \"*\", \"opened\": \"dry-run\", \"result\": {}}"
}

scenario_port_option_and_variable() {
  server_up srv2 10.77.0.14 9300 2.0.0
  server_up srv1 10.77.0.13 8300 1.4.0
  launch --port 9300 --dry-run --report "$work/r.json"
  expect_eq "$code" 0 "exit code with --port"
  report "{\"mode\": \"found1\", \"url\": \"http://10.77.0.14:9300/web/\", \"found\": [$(info 10.77.0.14 9300 2.0.0)],
           \"saved_before\": \"\", \"opened\": \"dry-run\"}"
  rm -f "$home/client.json"
  EXTRA_ENV="KESTOVA_PORT=9300" launch --dry-run --report "$work/r.json"
  report "{\"mode\": \"found1\", \"url\": \"http://10.77.0.14:9300/web/\", \"found\": \"*\", \"saved_before\": \"\", \"opened\": \"dry-run\"}"
  EXTRA_ENV="KESTOVA_PORT=9300" launch --port 8300 --setup --dry-run --idle 0.5 --report "$work/r.json"
  report "{\"mode\": \"page\", \"url\": \"\", \"found\": [$(info 10.77.0.13 8300 1.4.0)], \"saved_before\": \"10.77.0.14:9300\",
           \"page\": \"*\", \"opened\": \"dry-run\", \"result\": {}}"
}

scenario_no_window_at_all() {
  server_up srv1 10.77.0.13 8300 1.4.0
  without_edge
  with_failing_browser
  launch --report "$work/r.json"
  expect_eq "$code" 1 "exit code"
  report "{\"mode\": \"found1\", \"url\": \"http://10.77.0.13:8300/web/\", \"found\": \"*\", \"saved_before\": \"\", \"opened\": \"none\"}"
  saved_is 10.77.0.13:8300
  failing_browser_was_given "http://10.77.0.13:8300/web/"
}

scenario_virtual_networks_listed_before_the_lan() {
  # Two virtual switches, as Hyper-V or WSL make them: /20s that clamp to 1022 hosts each and
  # would fill the candidate list, on an interface without the default route that the OS lists
  # before the LAN's. The LAN is still scanned, first.
  lab_virtual pc vEthernet 172.24.0.1/20 172.29.16.1/20
  at_exit lab_exec pc ip link del vEthernet
  server_up srv1 10.77.0.13 8300 1.4.0
  launch --idle 1 --report "$work/r.json"  # a connection screen, shown when the LAN was cut off, ends soon
  expect_eq "$code" 0 "exit code"
  report "{\"mode\": \"found1\", \"url\": \"http://10.77.0.13:8300/web/\", \"found\": [$(info 10.77.0.13 8300 1.4.0)],
           \"saved_before\": \"\", \"opened\": \"edge\"}"
  saved_is 10.77.0.13:8300
  log_messages "$home" | grep -q '^훑기 2044곳 · 열린 포트 2 · 케스토바 1 · ' || fail "no scan line of 254 + 1022 + 768 hosts: $(log_messages "$home")"
}
