# The connection screen of kestova.exe under a desktop's open-file limit of 1024 while a local
# process holds 300 silent connections to its helper: the screen's requests are still answered
# within seconds, the silent connections cost no thread, and once they close the launcher is back
# at the threads it started with.
set -e
home="$WORK/silent-home"
mkdir -p "$home"
report="$WORK/silent.json"
(
  ulimit -n 1024
  KESTOVA_CLIENT_HOME="$(winpath "$home")" \
    exec "$WINE" "$WINE_KESTOVA" --setup --dry-run --report "$(winpath "$report")" --idle 120
) >"$WORK/silent.out" 2>&1 &
launcher=$!
at_exit "kill $launcher 2>/dev/null"
wait_for_file "$report.page" 300
pid=$(namespace_pids '^[^ ]*kestova\.exe --setup' | head -n 1)
[ -n "$pid" ] || fail "no kestova.exe process"
python3 - "$(cat "$report.page")" "$pid" 300 <<'PY' || fail "silent connections"
import os, socket, sys, time, urllib.request

page, pid, hold = sys.argv[1], sys.argv[2], int(sys.argv[3])
port = int(page.split(":")[2].split("/")[0])
base = page.rsplit("/", 1)[0] + "/"
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

def threads():
    return len(os.listdir(f"/proc/{pid}/task"))

def timed_state():
    start = time.monotonic()
    with opener.open(base + "api/state", timeout=10) as answer:
        assert answer.status == 200 and b'"platform": "windows"' in answer.read()
    return time.monotonic() - start

timed_state()
before = threads()
silent = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(hold)]
time.sleep(1)
during = threads()
took = [timed_state() for _ in range(5)]
for connection in silent:
    connection.close()
deadline = time.monotonic() + 10
while threads() > before and time.monotonic() < deadline:
    time.sleep(0.2)
after = threads()
print(f"  threads {before} before, {during} with {hold} silent, {after} after; "
      f"state answered in at most {max(took):.3f} s", file=sys.stderr)
assert max(took) < 2.5, took
assert during <= before + 4, (before, during)
assert after <= before, (before, after)
timed_state()
PY
kill -0 $launcher 2>/dev/null || fail "the launcher ended: $(cat "$WORK/silent.out")"
