# Files that another program holds for a moment, as a scanner, a backup tool or a log viewer does:
# the holder opens one with chosen share flags. A save waits for the holder within its bound of
# about a second: held for 0.7 s it succeeds, held for 3 s it fails. The log never waits on its
# way: a refused rotation appends all the same and rotates later, a refused append waits in memory
# for the end of the run, which waits for the holder within the same bound. A saved start of the
# launcher with a held log opens its window as soon as with a free one.
set -e
home="$WORK/held-home"
mkdir -p "$home"
saver=$(wine_tool saver)
logger=$(wine_tool logger)
export KESTOVA_CLIENT_HOME="$(winpath "$home")"

# hold FILE SHARE MILLISECONDS: the holder keeps FILE open in the background until it is ready.
hold() {
  rm -f "$WORK/held-ready"
  wine_run "$(wine_tool holder)" "$(winpath "$1")" "$2" "$3" "$(winpath "$WORK/held-ready")" &
  holder=$!
  at_exit "wait $holder 2>/dev/null"
  wait_for_file "$WORK/held-ready" 100
}
# within MS LOW HIGH WHAT
within() {
  [ "$1" -ge "$2" ] && [ "$1" -lt "$3" ] || fail "$4 took $1 ms, not within $2..$3 ms"
}
# big_log: a client.log of whole lines one byte past the rotation's limit, and no older one.
{ head -c 262143 /dev/zero | tr '\0' x; printf '\r\n'; } >"$WORK/big-log"
big_log() {
  cp "$WORK/big-log" "$home/client.log"
  rm -f "$home/client.log.1"
}
# log_lines LINE...: the logger's times, the lines' and then the end's, on one line.
log_lines() { wine_run "$logger" "$@" | tr -d '\r' | xargs; }
has_line() { log_messages "$home" | grep -qxF "$1"; }
# rotated_from_big WHAT: client.log.1 is the big log and what was appended to it.
rotated_from_big() {
  cmp -s -n 262145 "$WORK/big-log" "$home/client.log.1" || fail "client.log.1 is not the old log ($1)"
}

wine_run "$saver" "$(winpath "$home")" 10.0.0.1:8300 >/dev/null || fail "a save alone failed"
log_lines "first" >/dev/null

# Held briefly: the save waits for the holder and then saves. A holder that shares nothing refuses
# the replace of client.json and a new temporary.
server=1
for file in client.json client.json.tmp; do
  [ -e "$home/$file" ] || printf stale >"$home/$file"
  server=$((server + 1))
  hold "$home/$file" - 700
  took=$(wine_run "$saver" "$(winpath "$home")" "10.0.0.$server:8300") || fail "save with $file held"
  took=${took//$'\r'/}
  expect_eq "$(json_member "$home/client.json" server)" "\"10.0.0.$server:8300\"" "client.json after $file was held"
  wait $holder
  echo "  $file held briefly: saved after $took ms"
  # A save that never met the holder would prove nothing.
  within "$took" 100 1000 "the save with $file held briefly"
done

# A holder that shares reading only (r) refuses every append: the line waits, and the end of the
# run writes it once the holder lets go. One that doesn't share deleting (rw, as a log viewer)
# refuses the rotation: the line goes into the full log, and the next line rotates it.
hold "$home/client.log" r 700
read -r line end <<<"$(log_lines "line r")"
wait $holder
echo "  client.log held briefly (r): the line took $line ms, the end $end ms"
within "$line" 0 100 "the line with the log held (r)"
within "$end" 100 1000 "the end with the log held briefly (r)"
has_line "line r" || fail "the line with the log held briefly (r) is missing"

big_log
hold "$home/client.log" rw 700
read -r line end <<<"$(log_lines "line rw")"
wait $holder
echo "  a full client.log held briefly (rw): the line took $line ms, the end $end ms"
within $((line + end)) 0 100 "the line and the end with a full log held (rw)"
[ ! -e "$home/client.log.1" ] || fail "the log was rotated while it was held (rw)"
[ "$(stat -c %s "$home/client.log")" -gt 262145 ] || fail "the line was not appended to the full log"
has_line "line rw" || fail "the line with a full log held (rw) is missing"
log_lines "after rw" >/dev/null
rotated_from_big "once the holder let go"
expect_eq "$(log_messages "$home")" "after rw" "the new log once the holder let go"

# Held for longer than the bound: the failure paths, within it.
hold "$home/client.json" r 3000
set +e
took=$(wine_run "$saver" "$(winpath "$home")" 10.0.0.9:8300 2>"$WORK/held-save.err")
code=$?
took=${took//$'\r'/}
set -e
wait $holder
echo "  client.json held for 3 s: the save failed after $took ms"
expect_eq "$code" 1 "exit code of a save while client.json is held"
[ -s "$WORK/held-save.err" ] || fail "the failed save gave no reason"
within "$took" 900 2000 "the save with client.json held"
expect_eq "$(json_member "$home/client.json" server)" '"10.0.0.3:8300"' "client.json after a failed save"

hold "$home/client.log" r 3000
read -r first second third end <<<"$(log_lines "dropped r" "also dropped r" "dropped too r")"
wait $holder
echo "  client.log held for 3 s (r): lines took $first $second $third ms, the end $end ms"
within $((first + second + third)) 0 100 "the lines with the log held (r)"
within "$end" 900 2000 "the end with the log held (r)"
! log_messages "$home" | grep -q "dropped" || fail "a line was written while the log was held (r)"

big_log
hold "$home/client.log" rw 3000
read -r first second end <<<"$(log_lines "kept rw" "also kept rw")"
wait $holder
echo "  a full client.log held for 3 s (rw): lines took $first $second ms, the end $end ms"
within $((first + second + end)) 0 100 "the lines and the end with a full log held (rw)"
has_line "also kept rw" || fail "the lines with a full log held (rw) are missing"

# The launcher's saved start beside a full log, free and held: how long until the window's
# stand-in has started (the report is written right after it) and until the run has ended, and
# its start line.
port=8346
devserver_up $port
printf '{"server": "127.0.0.1:%s"}' $port >"$home/client.json"
cp "$(wine_tool recorder)" "$WORK/held-edge.exe"
mtime_ms() { stat -c %.3Y "$1" | tr -d .; }
# saved_start WHAT: sets $window and $ended (ms after the start).
saved_start() {
  local t0 code=0
  rm -f "$WORK/held-report.json"
  t0=$(millis)
  KESTOVA_EDGE="$(winpath "$WORK/held-edge.exe")" KESTOVA_TEST_RECORD="$(winpath "$WORK/held-record")" \
    wine_run "$WINE_KESTOVA" --report "$(winpath "$WORK/held-report.json")" >/dev/null 2>&1 || code=$?
  ended=$(($(millis) - t0))
  expect_eq "$code/$(json_member "$WORK/held-report.json" mode)" '0/"saved"' "the saved start ($1)"
  window=$(($(mtime_ms "$WORK/held-report.json") - t0))
  echo "  saved start, $1: the window after $window ms, the end after $ended ms"
}
big_log
saved_start "free full log"
saved_start "free full log"  # the first start of a program under Wine pays for loading it
free_window=$window
free_ended=$ended
rotated_from_big "a free start"
log_messages "$home" | grep -q "^시작 .* · saved · 127.0.0.1:$port$" || fail "the start line with a free log"

for share in rw r; do
  big_log
  hold "$home/client.log" "$share" 3000
  saved_start "full log held for 3 s ($share)"
  wait $holder
  within "$window" 0 $((free_window + 500)) "the window with the log held ($share)"
  if [ "$share" = rw ]; then
    within "$ended" 0 $((free_ended + 500)) "the start with the log held (rw)"
    log_messages "$home" | grep -q "^시작 .* · saved · 127.0.0.1:$port$" || fail "the start line with the log held (rw)"
  else
    # The lines wait for the holder within the bound at the end, after the window.
    within "$ended" $((free_ended + 700)) $((free_ended + 2000)) "the start with the log held (r)"
    ! log_messages "$home" | grep -q "^시작 " || fail "a start line while the log was held (r)"
  fi
done
big_log
hold "$home/client.log" r 700
saved_start "full log held for 0.7 s (r)"
wait $holder
within "$window" 0 $((free_window + 500)) "the window with the log held briefly (r)"
log_messages "$home" | grep -q "^시작 .* · saved · 127.0.0.1:$port$" || fail "the start line once the holder let go (r)"
