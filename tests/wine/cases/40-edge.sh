# The app window: Edge found through App Paths (HKLM, then HKCU) ahead of the program-files folders,
# then below ProgramFiles(x86), ProgramFiles and LOCALAPPDATA, and started by CreateProcessW with
# the C runtime's command line, NUL as its three standard handles and no other handle of the
# launcher's. Without a usable Edge the URL goes through ShellExecuteExW (waiting for the shell, no
# dialogs) to the prefix's http handler, here our recorder. Each run is a normal start in mode
# "saved" against the devserver.
set -e
port=8392
url="http://127.0.0.1:$port/web/"
devserver_up $port
home="$WORK/edge-home"
mkdir -p "$home"
printf '{"server": "127.0.0.1:%s"}' $port >"$home/client.json"
printf 'input of the parent\n' >"$WORK/edge-stdin"
record="$WORK/edge-record"

app_paths='SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe'
local_appdata=$(windows_env LOCALAPPDATA)
edge_below() { printf '%s\\Microsoft\\Edge\\Application\\msedge.exe\n' "$1"; }
edge_x86=$(edge_below 'C:\Program Files (x86)')
edge_64=$(edge_below 'C:\Program Files')
edge_user=$(edge_below "$local_appdata")
edge_hklm='C:\kestova edge\hklm\msedge.exe'
edge_hkcu='C:\kestova edge\hkcu\msedge.exe'
browser='C:\kestova browser\browser.exe'
place() {  # place WINDOWS_PATH: our recorder at that path
  local file
  file=$(unixpath "$1")
  mkdir -p "$(dirname "$file")"
  cp "$(wine_tool recorder)" "$file"
}
remove() { rm -f "$(unixpath "$1")"; }
set_key() { wine_run reg add "$1\\$app_paths" /ve /d "$2" /f >/dev/null 2>&1; }
for edge in "$edge_x86" "$edge_64" "$edge_user" "$edge_hklm" "$edge_hkcu" "$browser"; do
  place "$edge"
  at_exit remove "'$edge'"
done
at_exit "wine_run reg delete 'HKLM\\$app_paths' /f >/dev/null 2>&1"
at_exit "wine_run reg delete 'HKCU\\$app_paths' /f >/dev/null 2>&1"
for protocol in http https; do
  wine_run reg add "HKCR\\$protocol\\shell\\open\\command" /ve /d "\"$browser\" \"%1\"" /f >/dev/null 2>&1
done

# launch [VAR=VALUE...]: the launcher under the parent that holds the sentinel; sets $code.
launch() {
  rm -f "$record" "$WORK/edge.json"
  code=0
  env -u KESTOVA_EDGE -u KESTOVA_EDGE_EXTRA "$@" KESTOVA_CLIENT_HOME="$(winpath "$home")" \
    KESTOVA_TEST_RECORD="$(winpath "$record")" "$WINE" "$(wine_tool parent)" "$WINE_KESTOVA" \
    --report "$(winpath "$WORK/edge.json")" <"$WORK/edge-stdin" >"$WORK/edge.out" 2>&1 || code=$?
}
# expect_window OPENED CODE COMMAND_LINE WHAT: the report, the exit code and what the recorder saw.
expect_window() {
  expect_eq "$(json_member "$WORK/edge.json" mode)" '"saved"' "mode ($4)"
  expect_eq "$(json_member "$WORK/edge.json" opened)" "\"$1\"" "opened ($4)"
  expect_eq "$code" "$2" "exit code ($4)"
  wait_for_file "$record"
  sleep 0.5  # a second, wrong start would show up here
  expect_eq "$(sed -n 's/^command line: //p' "$record")" "$3" "command line ($4)"
  expect_eq "$(sed -n 's/^sentinel: //p' "$record")" invalid "the launcher's inheritable handle ($4)"
}
expect_edge() {  # expect_edge COMMAND_LINE WHAT
  expect_window edge 0 "$1" "$2"
  expect_eq "$(sed -n 's/^stdio: //p' "$record")" "char char char" "Edge's standard handles ($2)"
}

# The check itself sees an inherited handle: the parent's own child holds the sentinel.
KESTOVA_TEST_RECORD="$(winpath "$record")" wine_run "$(wine_tool parent)" "$(wine_tool recorder)" \
  <"$WORK/edge-stdin" >"$WORK/edge.out" 2>&1
expect_eq "$(sed -n 's/^sentinel: //p' "$record")" valid "sentinel in a child that inherits it"

set_key HKLM "$edge_hklm"
set_key HKCU "$edge_hkcu"
launch
expect_edge "\"$edge_hklm\" --app=$url" "App Paths below HKLM"

set_key HKLM 'C:\kestova edge\missing\msedge.exe'
set_key HKCU "  \"$edge_hkcu\" "
launch
expect_edge "\"$edge_hkcu\" --app=$url" "HKLM names a missing file, HKCU a quoted path"

wine_run reg delete "HKLM\\$app_paths" /f >/dev/null 2>&1
wine_run reg delete "HKCU\\$app_paths" /f >/dev/null 2>&1
launch
expect_edge "\"$edge_x86\" --app=$url" "below ProgramFiles(x86) and ProgramFiles"

remove "$edge_x86"
launch KESTOVA_EDGE_EXTRA='|--user-data-dir=C:\edge profile\||--lang="ko KR"|--no-first-run|'
expect_edge "\"$edge_64\" \"--user-data-dir=C:\\edge profile\\\\\" \"--lang=\\\"ko KR\\\"\" --no-first-run --app=$url" \
  "below ProgramFiles, with extra arguments"

remove "$edge_64"
launch
expect_edge "$edge_user --app=$url" "below LOCALAPPDATA"

launch KESTOVA_EDGE='C:\kestova edge\missing\msedge.exe'
expect_window browser 0 "\"$browser\" \"$url\"" "KESTOVA_EDGE names a missing file"

printf 'not a program\n' >"$WORK/not-a-program.exe"
launch KESTOVA_EDGE="$(winpath "$WORK/not-a-program.exe")"
expect_window browser 0 "\"$browser\" \"$url\"" "Edge that can't be started"

# The handlers stay on a missing program: no later step can reach the host's browser.
for protocol in http https; do
  wine_run reg add "HKCR\\$protocol\\shell\\open\\command" /ve /d '"C:\kestova browser\missing.exe" "%1"' /f >/dev/null 2>&1
done
launch KESTOVA_EDGE='C:\kestova edge\missing\msedge.exe'
expect_eq "$(json_member "$WORK/edge.json" opened)" '"none"' "opened without Edge and browser"
expect_eq "$code" 1 "exit code without Edge and browser"
sleep 0.5
[ ! -e "$record" ] || fail "something was started without Edge and browser: $(cat "$record")"
