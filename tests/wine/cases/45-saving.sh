# Two launchers saving at once: one save is held just before its first write while another saves
# into the same client home. The share mode refuses the second at once, the held one then saves
# whole, and client.json is never left partial.
set -e
home="$WORK/saving-home"
signals="$WORK/saving-signals"
mkdir -p "$home" "$signals"
saver=$(wine_tool saver)
wine_run "$saver" "$(winpath "$home")" 10.0.0.1:8300 || fail "a save alone failed"
# The held save is the shorter one: the other writing into its file would leave a tail behind.
wine_run "$saver" "$(winpath "$home")" 10.0.0.5:8300 "$(winpath "$signals")" >"$WORK/saving-held.out" 2>&1 &
held=$!
at_exit "touch '$signals/release'; wait $held 2>/dev/null"
wait_for_file "$signals/held" 300

set +e
started=$(date +%s)
wine_run "$saver" "$(winpath "$home")" 192.168.100.200:18300 2>"$WORK/saving-second.err"
code=$?
waited=$(($(date +%s) - started))
set -e
expect_eq "$code" 1 "exit code of a save while another writes"
# The held save lets go by itself after 30 seconds; a second save that waited for it shows here.
[ "$waited" -lt 20 ] || fail "the second save waited ${waited} s"
[ -s "$WORK/saving-second.err" ] || fail "the failed save gave no reason"
expect_eq "$(json_member "$home/client.json" server)" '"10.0.0.1:8300"' "client.json while a save is held"

touch "$signals/release"
wait $held || fail "the held save failed: $(cat "$WORK/saving-held.out")"
expect_eq "$(json_member "$home/client.json" server)" '"10.0.0.5:8300"' "client.json after the held save"
[ ! -e "$home/client.json.tmp" ] || fail "client.json.tmp was left behind"
wine_run "$saver" "$(winpath "$home")" 192.168.100.200:18300 || fail "a save after the others failed"
expect_eq "$(json_member "$home/client.json" server)" '"192.168.100.200:18300"' "client.json at the end"
