# Files that another program holds for a moment, as a scanner or a backup tool does: the holder
# opens one with chosen share flags. Held for 0.7 s, the save succeeds and the log line is written;
# held for 3 s, the save fails and the line is dropped, each within the bound of about a second, and
# the lines after a dropped one don't wait again.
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

wine_run "$saver" "$(winpath "$home")" 10.0.0.1:8300 >/dev/null || fail "a save alone failed"
wine_run "$logger" "first" >/dev/null

# Held briefly: each waits for the holder and then does its work. A holder that shares nothing
# refuses the replace of client.json and a new temporary; one that shares reading refuses the
# log's append, and one that doesn't share deleting refuses the rotation.
server=1
for held in client.json:- client.json.tmp:- client.log:r client.log:rw; do
  file=${held%%:*}
  share=${held#*:}
  [ -e "$home/$file" ] || printf stale >"$home/$file"
  server=$((server + 1))
  if [ "$file" = client.log ] && [ "$share" = rw ]; then
    head -c 262145 /dev/zero | tr '\0' x >"$home/client.log"
  fi
  hold "$home/$file" "$share" 700
  if [ "${file%.tmp}" = client.json ]; then
    took=$(wine_run "$saver" "$(winpath "$home")" "10.0.0.$server:8300") || fail "save with $file held"
    took=${took//$'\r'/}
    expect_eq "$(json_member "$home/client.json" server)" "\"10.0.0.$server:8300\"" "client.json after $file was held"
  else
    took=$(wine_run "$logger" "line $server" | tr -d '\r')
    log_messages "$home" | grep -qxF "line $server" || fail "the line with $file held ($share) is missing"
  fi
  wait $holder
  echo "  $file held briefly ($share): $took ms"
  # A save or a line that never met the holder would prove nothing.
  within "$took" 100 1000 "with $file held briefly ($share)"
done
[ "$(head -c 262145 "$home/client.log.1" | tr -d x | wc -c)" = 0 ] || fail "the rotation did not keep the old log"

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

for share in r rw; do
  [ "$share" = r ] || head -c 262145 /dev/zero | tr '\0' x >"$home/client.log"
  hold "$home/client.log" "$share" 3000
  times=$(wine_run "$logger" "dropped $share" "also dropped $share" "dropped too $share" | tr -d '\r' | xargs)
  wait $holder
  echo "  client.log held for 3 s ($share): lines took $times ms"
  read -r first second third <<<"$times"
  within "$first" 900 2000 "the first line with the log held ($share)"
  within $((second + third)) 0 100 "the lines after the log was given up ($share)"
  ! log_messages "$home" | grep -q "dropped" || fail "a line was written while the log was held ($share)"
done
