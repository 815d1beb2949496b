# Installing and removing while a launcher runs: with a dry run of the connection screen holding
# kestova.exe, the silent setup and the silent uninstaller each wait their bounded time, then fail
# and leave the installed files and the uninstall entry as they were, while a second launcher still
# starts at once. Files that can't be written or removed after the check fail them too. Once the
# launcher has ended, both succeed.
set -e
local_appdata=$(windows_env LOCALAPPDATA)
install_dir=$(unixpath "$local_appdata\\Programs\\Kestova")
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestova'
# What an install or an uninstall could change: every installed file, and the uninstall entry.
snapshot() {
  (cd "$install_dir" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
  rm -f "$WORK/entry.reg"
  wine_run reg export "$uninstall_key" "$(winpath "$WORK/entry.reg")" >/dev/null 2>&1 || true
  iconv -f UTF-16 -t UTF-8 "$WORK/entry.reg" 2>/dev/null || echo "(no uninstall entry)"
}
# timed_run PROGRAM ARGS...: sets `code` and `seconds`.
timed_run() {
  local started=$SECONDS
  code=0
  wine_run "$@" || code=$?
  seconds=$((SECONDS - started))
}

wine_run "$WINE_INSTALLER" /S
# An installed file that the setup would write differently shows whether it was replaced.
printf '<!-- installed before -->' >>"$install_dir/shared/connect.html"
before=$(snapshot)
grep -q DisplayVersion <<<"$before" || fail "no uninstall entry after the install"

home="$WORK/running-home"
mkdir -p "$home"
report="$WORK/running.json"
KESTOVA_CLIENT_HOME="$(winpath "$home")" \
  "$WINE" "$install_dir/kestova.exe" --setup --dry-run --no-local --report "$(winpath "$report")" --idle 300 \
  >"$WORK/running.out" 2>&1 &
launcher=$!
at_exit "kill $launcher 2>/dev/null"
wait_for_file "$report.page" 300

timed_run "$install_dir/kestova.exe" --version --report "$(winpath "$WORK/second.json")"
expect_eq "$code" 0 "a second launcher's exit code"
[ -s "$WORK/second.json" ] || fail "the second launcher wrote no report"
((seconds < 20)) || fail "the second launcher took $seconds s"

timed_run "$WINE_INSTALLER" /S
expect_eq "$code" 2 "the setup's exit code while the launcher runs"
((seconds >= 8 && seconds < 40)) || fail "the setup gave up after $seconds s"
[ "$(snapshot)" = "$before" ] || fail "the setup changed the installation while the launcher ran"

timed_run "$install_dir/uninstall.exe" /S "_?=$local_appdata\\Programs\\Kestova"
expect_eq "$code" 2 "the uninstaller's exit code while the launcher runs"
((seconds >= 8 && seconds < 40)) || fail "the uninstaller gave up after $seconds s"
[ "$(snapshot)" = "$before" ] || fail "the uninstaller changed the installation while the launcher ran"

kill $launcher
wait $launcher 2>/dev/null || true

# A launcher that starts after the check holds kestova.exe (here a holder that shares nothing): the
# setup and the uninstaller end with 2, nothing changed. A screen file that can't be written ends
# the setup with 4 (run it again), never with success.
# hold FILE: FILE held in the background from now on; `holder` is its process.
hold() {
  rm -f "$WORK/held.ready"
  "$WINE" "$(wine_tool holder)" "$(winpath "$1")" - 60000 "$(winpath "$WORK/held.ready")" &
  holder=$!
  at_exit "kill $holder 2>/dev/null"
  wait_for_file "$WORK/held.ready" 100
}
hold "$install_dir/kestova.exe"
timed_run "$WINE_INSTALLER" /S
expect_eq "$code" 2 "the setup's exit code when kestova.exe can't be written"
[ "$(snapshot)" = "$before" ] || fail "the setup changed the installation when kestova.exe couldn't be written"
timed_run "$install_dir/uninstall.exe" /S "_?=$local_appdata\\Programs\\Kestova"
expect_eq "$code" 2 "the uninstaller's exit code when kestova.exe can't be removed"
[ "$(snapshot)" = "$before" ] || fail "the uninstaller changed the installation when kestova.exe couldn't be removed"
kill $holder
wait $holder 2>/dev/null || true
hold "$install_dir/shared/fonts/Pretendard-Regular.subset.woff2"
timed_run "$WINE_INSTALLER" /S
expect_eq "$code" 4 "the setup's exit code when a screen file can't be written"
kill $holder
wait $holder 2>/dev/null || true

timed_run "$WINE_INSTALLER" /S
expect_eq "$code" 0 "the setup's exit code once the launcher has ended"
cmp -s "$install_dir/shared/connect.html" "$SUITE_DIR/../../clients/shared/connect.html" ||
  fail "the setup did not replace the installed files"
timed_run "$install_dir/uninstall.exe" /S "_?=$local_appdata\\Programs\\Kestova"
expect_eq "$code" 0 "the uninstaller's exit code once the launcher has ended"
[ ! -e "$install_dir/kestova.exe" ] || fail "the uninstaller left kestova.exe"
