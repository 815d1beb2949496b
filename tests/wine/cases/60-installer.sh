# The per-user installer: a silent install below %LOCALAPPDATA%\Programs\Kestova with both Start-menu
# shortcuts, and a silent uninstall that removes the program but keeps the client home.
set -e
source "$SUITE_DIR/installing.sh"
install_dir=$own_dir
menu=$own_menu

wine_run "$WINE_INSTALLER" /S
# Exactly the program and the screen's files of the list, the fonts' licence among them.
expect_installed "$install_dir" uninstall.exe
expect_shortcuts "$menu"

# The installed program runs from there, with its shared folder beside it.
mkdir -p "$client_home"
printf '{"server": "192.168.0.13:8300"}' > "$client_home/client.json"
wine_run "$install_dir/kestova.exe" --version --report "$(winpath "$WORK/installed.json")"
grep -q '"tag"' "$WORK/installed.json" || fail "the installed program wrote no report"

wine_run "$install_dir/uninstall.exe" /S "_?=$local_appdata\\Programs\\Kestova"
# With _?= the uninstaller cannot delete itself; everything else must be gone.
[ ! -e "$install_dir/kestova.exe" ] && [ ! -e "$install_dir/shared" ] || fail "the program was not removed"
[ ! -e "$menu" ] || fail "the Start-menu folder was not removed"
[ -f "$client_home/client.json" ] || fail "the uninstaller removed the client home"

# A stale file in the build's shared folder (a screen file that was renamed, an editor's backup)
# ships in no package: each takes the screen's files by their list.
stage="$WORK/stale-stage"
mkdir -p "$stage"
cp -r "$WINE_KESTOVA" "$(dirname "$WINE_KESTOVA")/shared" "$stage/"
printf 'old\n' >"$stage/shared/connect.html~"
printf 'old\n' >"$stage/shared/fonts/Pretendard-Old.subset.woff2"
"$packaging/make-portable-zip" "$WORK/stale.zip" "$stage" "$packaging/portable-readme.txt"
"$SUITE_DIR/../packaging/check-portable-zip" "$WORK/stale.zip" "$stage" "$packaging/installer.nsi" ||
  fail "the portable zip took more than the screen's files"
"$packaging/make-msi" "$version" "$stage" "$WORK/stale.msi"
"$SUITE_DIR/../packaging/check-msi" "$WORK/stale.msi" "$stage" || fail "the package took more than the screen's files"
"$packaging/make-installer" "$version" "$stage" "$WORK/stale-setup.exe"
wine_run "$WORK/stale-setup.exe" /S
[ -f "$install_dir/shared/connect.html" ] || fail "the setup of the stale stage installed no screen"
[ ! -e "$install_dir/shared/connect.html~" ] && [ ! -e "$install_dir/shared/fonts/Pretendard-Old.subset.woff2" ] ||
  fail "the setup installed a stale file of the build's shared folder"
wine_run "$install_dir/uninstall.exe" /S "_?=$local_appdata\\Programs\\Kestova"
