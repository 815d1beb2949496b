# Helpers for the Wine cases. Each case runs in a process of its own with `set -e`; a failed check ends it.

# Runs a Windows program; its exit code is the function's.
wine_run() { "$WINE" "$@"; }

# fail MESSAGE: prints the message and ends the case.
fail() {
  echo "  check failed: $*" >&2
  return 1
}

# expect_eq ACTUAL EXPECTED WHAT
expect_eq() {
  [ "$1" = "$2" ] || fail "$3: got [$1], expected [$2]"
}

# The suite's own folder, beside the other suites of tests/.
SUITE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Wine's settings and winpath, the Windows path of a Unix path, for arguments and variables the
# program reads.
source "$SUITE_DIR/../lab/wine-lab.sh"

# Unix paths of Windows paths, for files the case sets up or reads.
unixpath() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# A variable of the prefix's Windows environment, such as LOCALAPPDATA.
windows_env() { "$WINE" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

# One of our Windows stand-ins from tests/wine/tools: recorder, powershell or parent.
wine_tool() { printf '%s\n' "$WINE_TOOLS/$1.exe"; }

# The stand-in PowerShell where the launcher starts it from; KESTOVA_FAKE_POWERSHELL says what it prints.
install_fake_powershell() {
  cp "$(wine_tool powershell)" "$WINEPREFIX/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"
}

# at_exit COMMAND: runs COMMAND when the case ends, the last registered first.
CASE_CLEANUP=()
at_exit() {
  CASE_CLEANUP=("$*" "${CASE_CLEANUP[@]}")
  trap 'for c in "${CASE_CLEANUP[@]}"; do eval "$c" || true; done' EXIT
}

# Linux pids of the processes in this network namespace whose command line matches PATTERN.
namespace_pids() {
  local pid ns
  ns=$(readlink /proc/self/ns/net)
  for pid in $(pgrep -f -i -- "$1"); do
    if [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$ns" ]; then echo "$pid"; fi
  done
}

# devserver_up PORT: the Linux stand-in application server on 127.0.0.1:PORT (version 1.4.0) until
# the case ends. Wine shares this namespace's loopback with it.
devserver_up() {
  [ -x "$WINE_DEVSERVER" ] || fail "no kestova-devserver at $WINE_DEVSERVER (build the dev preset first)"
  "$WINE_DEVSERVER" --listen "127.0.0.1:$1" --version 1.4.0 --tag 1.4.0+wine >"$WORK/devserver-$1.log" 2>&1 &
  at_exit "kill $!; wait $! 2>/dev/null"
  local _
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  fail "kestova-devserver does not listen on 127.0.0.1:$1"
}

# wait_for_file FILE [TENTHS]: waits until FILE is not empty, at most TENTHS tenths of a second (50).
wait_for_file() {
  local _
  for _ in $(seq "${2:-50}"); do
    if [ -s "$1" ]; then return 0; fi
    sleep 0.1
  done
  fail "$1 did not appear"
}

# json_member FILE KEY: the member KEY of the JSON object in FILE as one-line JSON, ", " and ": "
# between its parts; "(absent)" when there is none.
json_member() {
  python3 -c '
import json, sys
value = json.loads(open(sys.argv[1], encoding="utf-8").read())
print(json.dumps(value[sys.argv[2]], ensure_ascii=False, separators=(", ", ": ")) if sys.argv[2] in value else "(absent)")
' "$1" "$2"
}
