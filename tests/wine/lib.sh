# Helpers for the Wine cases. Each case runs in a process of its own with `set -e`; a failed check ends it.

# The suite's own folder, beside the other suites of tests/.
SUITE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# What every suite uses (tests/lib): the checks fail and expect_eq; at_exit COMMAND, run when the
# case ends; the bounded waits poll, wait_port and ended; Wine's settings and winpath, the Windows
# path of a Unix path, for arguments and variables the program reads.
source "$SUITE_DIR/../lib/checks.sh"
source "$SUITE_DIR/../lib/cleanup.sh"
source "$SUITE_DIR/../lib/poll.sh"
source "$SUITE_DIR/../lib/wine-lab.sh"

# Runs a Windows program; its exit code is the function's.
wine_run() { "$WINE" "$@"; }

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
  wait_port 127.0.0.1 "$1" 100 0.1 || fail "kestova-devserver does not listen on 127.0.0.1:$1"
}

# wait_for_file FILE [TENTHS]: waits until FILE is not empty, at most TENTHS tenths of a second (50).
wait_for_file() {
  poll "${2:-50}" 0.1 test -s "$1" || fail "$1 did not appear"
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

# on_terminal OUTPUT COMMAND...: runs COMMAND on a pseudo-terminal of its own, with nothing
# redirected, as from a console window; what it shows is written to OUTPUT, control sequences and
# carriage returns removed. The exit code is the command's (124 when it had to be ended after two
# minutes).
on_terminal() {
  python3 - "$@" <<'PY'
import os, pty, re, select, signal, sys, time
output, command = sys.argv[1], sys.argv[2:]
pid, master = pty.fork()
if pid == 0:
    os.execvp(command[0], command)
shown, status, is_open = b"", None, True
deadline = time.monotonic() + 120
def read_some(wait):
    global shown, is_open
    if is_open and select.select([master], [], [], wait)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # every process holding the terminal has ended
            chunk = b""
        shown += chunk
        is_open = bool(chunk)
        return bool(chunk)
    if not is_open:
        time.sleep(wait)
    return False
while status is None and time.monotonic() < deadline:
    if not read_some(0.2):
        done, code = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            status = code
if status is None:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
while read_some(0.2):
    pass
plain = re.sub(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07]*\x07|[()][0-9A-Za-z]|[=>])", b"", shown)
open(output, "wb").write(plain.replace(b"\r", b""))
sys.exit(124 if status is None else os.waitstatus_to_exitcode(status))
PY
}
