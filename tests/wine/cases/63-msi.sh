# The Windows Installer package, as group policy or a management tool runs it (msiexec /qn): an older
# version installs for every user, the build's package replaces it in place (one entry left, the new
# files, a desktop shortcut as asked), the setup refuses to install beside it, and msiexec /x
# removes it. The files, the
# shortcuts, the registry entries and the exit codes of each step, and the user's client home
# through all of them.
set -e
source "$SUITE_DIR/installing.sh"
save_client_home
msi="$build/kestova-$version.msi"
package_key='HKLM\Software\Kestova\Package'
# The entries in Apps that the Windows Installer made for a package named 케스토바.
msi_entries() {
  local key count=0
  for key in $(wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null |
    tr -d '\r' | grep -o 'Uninstall\\{[0-9A-F-]*}$'); do
    if [ "$(reg_value "HKLM\Software\Microsoft\Windows\CurrentVersion\\$key" DisplayName)" = 케스토바 ]; then
      count=$((count + 1))
    fi
  done
  echo "$count"
}

# Windows resolves the Start menu and the desktop of a package for every user (ALLUSERS 1) to the
# common ones; Wine's msiexec to the user's own. Shortcuts are looked for where the log says.
# folder_of_log LOG PROPERTY NAME: the Unix path of NAME in the folder PROPERTY.
folder_of_log() {
  local folder
  folder=$(tr -d '\r' <"$1" | sed -n "s/^Property(S): $2 = \\(.*\\)\$/\\1/p" | tail -n 1)
  [ -n "$folder" ] || fail "no $2 in $1"
  unixpath "$folder$3"
}

older_stage "$WORK/older-stage"
"$packaging/make-msi" 0.0.1 "$WORK/older-stage" "$WORK/older.msi"
run_code msiexec /i "$(winpath "$WORK/older.msi")" /qn /l*v "$(winpath "$WORK/older.log")"
expect_eq "$code" 0 "msiexec's exit code for the older package"
menu=$(folder_of_log "$WORK/older.log" ProgramMenuFolder 케스토바)
desktop=$(folder_of_log "$WORK/older.log" DesktopFolder 케스토바.lnk)
older_code=$(reg_value "$package_key" ProductCode)
[ -n "$older_code" ] || fail "the older package left no product code in $package_key"
cmp -s "$all_users_dir/shared/connect.html" "$WORK/older-stage/shared/connect.html" || fail "the older package's screen is not installed"
expect_shortcuts "$menu"
expect_eq "$(msi_entries)" 1 "the entries in Apps after the older package"
[ ! -e "$desktop" ] || fail "a desktop shortcut that nobody asked for"

run_code msiexec /i "$(winpath "$msi")" /qn
expect_eq "$code" 0 "msiexec's exit code for the upgrade"
expect_installed "$all_users_dir"
expect_shortcuts "$menu"
expect_eq "$(msi_entries)" 1 "the entries in Apps after the upgrade"
new_code=$(reg_value "$package_key" ProductCode)
[ -n "$new_code" ] && [ "$new_code" != "$older_code" ] || fail "the product code after the upgrade: [$new_code]"
expect_eq "$(reg_value "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$new_code" DisplayVersion)" \
  "$version" "the package's version in Apps"
expect_home_kept "after the upgrade"

# The setup leaves the package's install to the package, in either mode.
for mode in /ALLUSERS /CURRENTUSER; do
  run_code "$WINE_INSTALLER" /S "$mode"
  expect_eq "$code" 3 "the setup's exit code ($mode) beside the package"
done
[ ! -e "$own_dir" ] || fail "the setup installed beside the package"
expect_installed "$all_users_dir"

run_code msiexec /x "$(winpath "$msi")" /qn
expect_eq "$code" 0 "msiexec /x's exit code"
[ ! -e "$all_users_dir" ] || fail "msiexec /x left $(find "$all_users_dir")"
[ ! -e "$menu" ] && [ ! -e "$desktop" ] || fail "msiexec /x left the shortcuts"
expect_eq "$(reg_value "$package_key" ProductCode)" "" "the package's product code after /x"
expect_eq "$(msi_entries)" 0 "the entries in Apps after /x"
expect_home_kept "after the removal"
