# The end-to-end scenarios' runner for the Windows build: `wine kestova.exe` on the lab PC. Each
# scenario gets a Wine prefix of its own, a copy of a template made once, whose wineserver runs in
# the PC's namespace and ends with the scenario. Our recorder stands in for msedge.exe
# (KESTOVA_EDGE) and, through the prefix's http association, for the default browser; both append
# their command lines to one record. Arguments that are absolute Unix paths reach the program as
# Windows paths; its report has CR LF line ends.
# Environment: E2E_BUILD, the Windows build folder.

source "$E2E_HERE/../lib/wine-lab.sh"
kestova=$E2E_BUILD/kestova.exe
recorder=$E2E_BUILD/tests/wine/tools/recorder.exe
template=$E2E_WORK/wine-template
browser='C:\kestova browser\browser.exe'
REPORT_EOL=crlf

# set_browser WINDOWS_PATH WINE...: the program of the prefix's http and https associations,
# through WINE... (Wine itself, or wine_lab_exec NAME).
set_browser() {
  local program=$1 protocol
  shift
  for protocol in http https; do
    "$@" reg add "HKCR\\$protocol\\shell\\open\\command" /ve /d "\"$program\" \"%1\"" /f >/dev/null 2>&1
  done
}
template_setup() {  # template_setup RECORDER BROWSER: runs inside the template's namespace
  local file=$WINEPREFIX/drive_c/${2#C:\\}
  file=${file//\\//}
  mkdir -p "$(dirname "$file")"
  cp "$1" "$file"
  set_browser "$2" "$WINE"
}
runner_prepare() {
  at_exit wine_lab_sweep "$E2E_WORK"
  echo "e2e: a Wine prefix for the scenarios"
  wine_template "$template" template_setup "$recorder" "$browser"
}

runner_setup() {
  wine_lab_prefix pc "$template" "$work/run/wine"
  cp "$recorder" "$work/run/msedge.exe"
  edge=$(winpath "$work/run/msedge.exe")
}
runner_teardown() { wine_lab_end pc; }
# In start-e2e, after each scenario: what a scenario that crashed left behind.
runner_after() { wine_lab_end pc "$E2E_WORK/run/wine"; }

program() {  # program ARGS...: the launcher on the PC, in the foreground
  local args=() arg
  for arg in "$@"; do
    if [[ "$arg" == /* ]]; then args+=("$(winpath "$arg")"); else args+=("$arg"); fi
  done
  # shellcheck disable=SC2086  # EXTRA_ENV holds VAR=VALUE words
  wine_lab_exec pc KESTOVA_CLIENT_HOME="$(winpath "$home")" KESTOVA_EDGE="$edge" \
    KESTOVA_TEST_RECORD="$(winpath "$work/run/record")" ${EXTRA_ENV:-} "$kestova" "${args[@]}"
}
program_tag() {
  wine_lab_exec pc "$kestova" --version --report "$(winpath "$work/run/identity.json")" >/dev/null 2>&1
  tr -d '\r' < "$work/run/identity.json" | sed -n 's/^ "tag": "\(.*\)"$/\1/p'
}

# The arguments that the stand-in PROGRAM (a file name) was started with, one per line; the
# stand-ins start on their own after the launcher, so the record is waited for.
stand_in_args() {
  local lines
  poll 100 0.1 _stand_in_started "$1" || true
  # The program's path (quoted or not), then blank-separated arguments, quotes taken off.
  printf '%s\n' "$lines" | sed -E 's/^("[^"]*"|[^ ]*) ?//' | tr ' ' '\n' | sed -E 's/^"(.*)"$/\1/'
}
_stand_in_started() {  # sets lines
  lines=$(sed -n 's/^command line: //p' "$work/run/record" 2>/dev/null | grep -F -i -- "$1" || true)
  [ -n "$lines" ]
}
edge_args() { stand_in_args 'msedge.exe'; }
forget_calls() { rm -f "$work/run/record"; }
without_edge() { edge='C:\kestova edge\missing\msedge.exe'; }
with_failing_browser() { set_browser 'C:\kestova browser\missing.exe' wine_lab_exec pc; }
# A default browser that can't start leaves no trace of the URL it was given: nothing may have run.
failing_browser_was_given() {
  sleep 1
  [ ! -e "$work/run/record" ] || fail "a stand-in started without Edge and browser: $(cat "$work/run/record")"
}
