# Two connection screens of kestova.exe open at once on one client home, clicked at the same
# moment round after round: every click is answered, since a save that meets the other's share mode
# waits for it; both runs end with 0 and client.json holds one of the two servers.
set -e
ports=(8394 8395)
home="$WORK/two-screens-home"
mkdir -p "$home"
clicks=()
launchers=()
for port in "${ports[@]}"; do
  devserver_up "$port"
  KESTOVA_CLIENT_HOME="$(winpath "$home")" \
    "$WINE" "$WINE_KESTOVA" --setup --dry-run --port "$port" \
    --report "$(winpath "$WORK/two-screens-$port.json")" --idle 60 >"$WORK/two-screens-$port.out" 2>&1 &
  launchers+=($!)
  at_exit "kill $! 2>/dev/null"
done
for port in "${ports[@]}"; do
  wait_for_file "$WORK/two-screens-$port.json.page" 300
  clicks+=("$(cat "$WORK/two-screens-$port.json.page")" "127.0.0.1:$port")
done
python3 "$SUITE_DIR/../lab/connect_together.py" "${clicks[@]}" 3 | sed 's/^/  /'
[ "${PIPESTATUS[0]}" = 0 ] || fail "a click went unanswered"
for launcher in "${launchers[@]}"; do
  code=0
  wait "$launcher" || code=$?
  expect_eq "$code" 0 "exit code of a screen"
done
saved=$(json_member "$home/client.json" server)
[ "$saved" = "\"127.0.0.1:${ports[0]}\"" ] || [ "$saved" = "\"127.0.0.1:${ports[1]}\"" ] ||
  fail "client.json holds $saved"
