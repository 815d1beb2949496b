# Launchers saving at once into one client home. One save is held just before its first write
# while another saves: the second waits for it within its bound of about a second, saves once the
# first is done, and fails only past the bound; client.json is never left partial. Then two
# launchers save in a loop: every save succeeds, and what either finds in client.json right after
# its save is what a successful save wrote, whole.
set -e
home="$WORK/saving-home"
signals="$WORK/saving-signals"
mkdir -p "$home"
saver=$(wine_tool saver)
wine_run "$saver" "$(winpath "$home")" 10.0.0.1:8300 >/dev/null || fail "a save alone failed"

# held_save SERVER: a save of SERVER held before its first write, in the background, until
# $signals/release exists (or 30 seconds have passed).
held_save() {
  rm -rf "$signals"
  mkdir -p "$signals"
  wine_run "$saver" "$(winpath "$home")" "$1" "$(winpath "$signals")" >"$WORK/saving-held.out" 2>&1 &
  held=$!
  at_exit "touch '$signals/release'; wait $held 2>/dev/null"
  wait_for_file "$signals/held" 300
}

# Held past the bound. The held save is the shorter one: the other writing into its file would
# leave a tail behind.
held_save 10.0.0.5:8300
set +e
took=$(wine_run "$saver" "$(winpath "$home")" 192.168.100.200:18300 2>"$WORK/saving-second.err")
code=$?
took=${took//$'\r'/}
set -e
echo "  a save while another is held: failed after $took ms"
expect_eq "$code" 1 "exit code of a save while another is held"
[ "$took" -ge 900 ] && [ "$took" -lt 2500 ] || fail "the second save took $took ms, not about a second"
[ -s "$WORK/saving-second.err" ] || fail "the failed save gave no reason"
expect_eq "$(json_member "$home/client.json" server)" '"10.0.0.1:8300"' "client.json while a save is held"
touch "$signals/release"
wait $held || fail "the held save failed: $(cat "$WORK/saving-held.out")"
expect_eq "$(json_member "$home/client.json" server)" '"10.0.0.5:8300"' "client.json after the held save"
[ ! -e "$home/client.json.tmp" ] || fail "client.json.tmp was left behind"

# Held briefly: the second save waits for the first, then saves, and the last one wins.
held_save 10.0.0.6:8300
(sleep 0.4 && touch "$signals/release") &
took=$(wine_run "$saver" "$(winpath "$home")" 192.168.100.200:18300) || fail "a save after a brief hold failed"
took=${took//$'\r'/}
wait $held || fail "the briefly held save failed: $(cat "$WORK/saving-held.out")"
echo "  a save while another is held briefly: saved after $took ms"
expect_eq "$(json_member "$home/client.json" server)" '"192.168.100.200:18300"' "client.json after both saves"

# Two launchers saving different servers in a loop, bounded in count and time.
loop=$(wine_tool save-loop)
wine_run "$loop" "$(winpath "$home")" 10.1 1000 30 >"$WORK/saving-loop-1" &
first=$!
wine_run "$loop" "$(winpath "$home")" 10.2 1000 30 >"$WORK/saving-loop-2" || fail "the second loop"
wait $first || fail "the first loop"
python3 - "$WORK/saving-loop-1" "$WORK/saving-loop-2" <<'PY' || fail "two launchers saving in a loop"
import sys
saved, failed, found = set(), [], []
for name in sys.argv[1:]:
    for line in open(name, encoding="utf-8"):
        outcome, server, *rest = line.split()
        if outcome == "ok":
            saved.add(server)
            found += rest
        else:
            failed.append(server)
strange = [f for f in found if f not in saved]
print(f"  two launchers saving: {len(saved)} saved, {len(failed)} failed, "
      f"{len(strange)} found that no successful save wrote")
assert len(saved) + len(failed) == 2000, "a loop ran out of time"
assert not failed and not strange, (failed[:5], strange[:5])
PY

# A link at the temporary's name, made on the Unix side (Wine follows it as Windows follows a
# reparse point): the save fails with a reason and writes nothing through it.
printf '{"server": "10.0.0.7:8300"}' >"$home/client.json"
rm -f "$home/client.json.tmp"
for link in "ln -s" ln; do
  printf 'untouched' >"$WORK/saving-victim"
  $link "$WORK/saving-victim" "$home/client.json.tmp"
  set +e
  wine_run "$saver" "$(winpath "$home")" 10.0.0.8:8300 >/dev/null 2>"$WORK/saving-link.err"
  code=$?
  set -e
  echo "  a save through '$link' at client.json.tmp: exit $code, $(tr -d '\r' <"$WORK/saving-link.err")"
  expect_eq "$code" 1 "exit code of a save with '$link' at client.json.tmp"
  [ -s "$WORK/saving-link.err" ] || fail "the save with '$link' at client.json.tmp gave no reason"
  expect_eq "$(cat "$WORK/saving-victim")" untouched "the linked file after a save ('$link')"
  expect_eq "$(json_member "$home/client.json" server)" '"10.0.0.7:8300"' "client.json after a save ('$link')"
  rm -f "$home/client.json.tmp"
done
