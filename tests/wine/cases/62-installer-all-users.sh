# The setup for every user of the PC, silent as a deployment tool runs it: over the user's own
# install, which it replaces (one launcher, the shortcuts start it); refusing a per-user install
# beside it, as the Windows Installer package does; upgrading an older version in place, waiting
# for a launcher of another session (its global mark); uninstalling. The files, the shortcuts, the
# HKLM entry and the exit codes of each step, and the user's client home through all of them. Last,
# a per-user setup that another session's launcher doesn't hold up.
set -e
source "$SUITE_DIR/installing.sh"
save_client_home
# hold_global_mark MILLISECONDS: the global mark of a launcher in another session, held in the
# background from now on for MILLISECONDS; `holder` is its process.
hold_global_mark() {
  rm -f "$WORK/mark.ready"
  "$WINE" "$(wine_tool holder)" 'Global\Kestova.Launcher.Running' mutex "$1" "$(winpath "$WORK/mark.ready")" &
  holder=$!
  at_exit "kill $holder 2>/dev/null"
  wait_for_file "$WORK/mark.ready" 100
}
own_desktop=$(unixpath "$(windows_env USERPROFILE)\\Desktop\\케스토바.lnk")
common_desktop=$(unixpath "$(windows_env PUBLIC)\\Desktop\\케스토바.lnk")

# The user's own install first.
run_code "$WINE_INSTALLER" /S
expect_eq "$code" 0 "the per-user setup's exit code"
[ -f "$own_dir/kestova.exe" ] && [ -f "$own_desktop" ] || fail "the per-user setup installed nothing"

# An older version for all users replaces it.
older_stage "$WORK/older-stage"
"$packaging/make-installer" 0.0.1 "$WORK/older-stage" "$WORK/older-setup.exe"
run_code "$WORK/older-setup.exe" /S /ALLUSERS
expect_eq "$code" 0 "the exit code of the setup for all users"
[ -f "$all_users_dir/kestova.exe" ] || fail "nothing installed in $all_users_dir"
expect_shortcuts "$common_menu"
[ -f "$common_desktop" ] || fail "no shortcut on the common desktop"
expect_eq "$(reg_value "HKLM\\$uninstall_key" DisplayVersion)" 0.0.1 "the HKLM entry's version"
expect_eq "$(reg_value "HKLM\\$uninstall_key" InstallLocation)" "$all_users_windows_dir" "the HKLM entry's folder"
[ ! -e "$own_dir" ] || fail "the user's own install was left beside the one for all users: $(ls -R "$own_dir")"
[ ! -e "$own_menu" ] && [ ! -e "$own_desktop" ] || fail "the user's own shortcuts were left"
expect_eq "$(reg_value "HKCU\\$uninstall_key" DisplayName)" "" "the user's own uninstall entry"
expect_home_kept "after the install for all users"

# A per-user install beside it is refused; nothing changes.
run_code "$WINE_INSTALLER" /S /CURRENTUSER
expect_eq "$code" 3 "the per-user setup's exit code beside an install for all users"
[ ! -e "$own_dir" ] || fail "a per-user install was made beside the one for all users"

# The build's setup without a mode updates the install for all users, waiting for a launcher of
# another session: only its global mark is seen here.
printf 'stale\n' >"$all_users_dir/shared/fonts/Pretendard-Old.subset.woff2"
hold_global_mark 3000
started=$(millis)
run_code "$WINE_INSTALLER" /S
waited=$(($(millis) - started))
expect_eq "$code" 0 "the upgrade's exit code"
((waited >= 1500)) || fail "the upgrade did not wait for the launcher of another session (${waited} ms)"
wait "$holder"
expect_installed "$all_users_dir" uninstall.exe
expect_shortcuts "$common_menu"
expect_eq "$(reg_value "HKLM\\$uninstall_key" DisplayVersion)" "$version" "the HKLM entry's version after the upgrade"
expect_home_kept "after the upgrade"

# The Windows Installer package won't install over the setup's install for all users.
run_code msiexec /i "$(winpath "$build/kestova-$version.msi")" /qn
expect_eq "$code" $((1603 & 255)) "msiexec's exit code (ERROR_INSTALL_FAILURE) over the setup's install for all users"
expect_installed "$all_users_dir" uninstall.exe

run_uninstaller "$all_users_windows_dir"
expect_eq "$code" 0 "the uninstaller's exit code"
[ ! -e "$all_users_dir/kestova.exe" ] && [ ! -e "$all_users_dir/shared" ] || fail "the uninstaller left the program"
[ ! -e "$common_menu" ] && [ ! -e "$common_desktop" ] || fail "the uninstaller left the common shortcuts"
expect_eq "$(reg_value "HKLM\\$uninstall_key" DisplayName)" "" "the HKLM entry after the uninstall"
expect_home_kept "after the uninstall"
rm -f "$all_users_dir/uninstall.exe"
rmdir "$all_users_dir"

# The per-user setup looks in its own session only: another user's launcher doesn't hold it up.
hold_global_mark 30000
started=$(millis)
run_code "$WINE_INSTALLER" /S
expect_eq "$code" 0 "the per-user setup's exit code beside another session's launcher"
(($(millis) - started < 8000)) || fail "the per-user setup waited for another session's launcher"
kill $holder
run_uninstaller "$local_appdata\\Programs\\Kestova"
expect_eq "$code" 0 "the per-user uninstaller's exit code"
rm -f "$own_dir/uninstall.exe"
rmdir "$own_dir"
