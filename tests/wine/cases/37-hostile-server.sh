# A hostile host on the server port can neither crash nor hold kestova.exe: a --scan-only run
# against a stand-in on 127.0.0.1 that answers with a "version" nested 30 000 levels (deeper than
# a Windows stack could walk level by level), and one that trickles its answer one byte just
# inside each wait, both end with exit code 0, no server found, in bounded time.
set -e
home="$WORK/hostile-home"

# hostile_scan MODE PORT: a --scan-only run against the stand-in in MODE, ended after two minutes
# should it hang (or a crash dialog wait); sets $elapsed in ms.
hostile_scan() {
  python3 "$SUITE_DIR/hostile_health.py" "$1" "$2" >"$WORK/hostile-$1.log" 2>&1 &
  at_exit "kill $!; wait $! 2>/dev/null"
  local start code=0
  wait_port 127.0.0.1 "$2" 50 0.1 || true
  start=$(millis)
  KESTOVA_CLIENT_HOME="$(winpath "$home")" \
    timeout 120 "$WINE" "$WINE_KESTOVA" --scan-only --port "$2" --report "$(winpath "$WORK/hostile-$1.json")" \
    >"$WORK/hostile-$1.out" 2>&1 || code=$?
  elapsed=$(($(millis) - start))
  expect_eq "$code" 0 "exit code of --scan-only against the $1 stand-in"
  expect_eq "$(json_member "$WORK/hostile-$1.json" found)" "[]" "servers found by the $1 probe"
}

hostile_scan deep 8395
echo "  deep answer: ${elapsed} ms"
[ "$elapsed" -le 20000 ] || fail "the deep answer took ${elapsed} ms"
# The probe of this PC waits 1 s at most per byte and 4 s for the whole exchange; the stand-in
# would go on for 90 s.
hostile_scan trickle 8396
echo "  trickling peer: ${elapsed} ms"
[ "$elapsed" -ge 4000 ] && [ "$elapsed" -le 20000 ] ||
  fail "the trickling peer held the scan for ${elapsed} ms, expected a little over 4 s"
