# Helpers of the Wine cases that install: where each kind of install lands, what it must hold, and
# packages of another version made from the build. Sourced by those cases after lib.sh.

packaging="$SUITE_DIR/../../packaging/windows"
version=$(sed -n 's/^VERSION = "\(.*\)"$/\1/p' "$SUITE_DIR/../../shared/version")
build=$(dirname "$WINE_KESTOVA")
screen_files="$SUITE_DIR/../../clients/shared/screen-files.txt"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestova'

local_appdata=$(windows_env LOCALAPPDATA)
own_dir=$(unixpath "$local_appdata\\Programs\\Kestova")
own_menu=$(unixpath "$(windows_env APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\케스토바")
client_home=$(unixpath "$local_appdata\\Kestova")
all_users_windows_dir="$(windows_env ProgramFiles)\\Kestova"
all_users_dir=$(unixpath "$all_users_windows_dir")
common_menu=$(unixpath "$(windows_env ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs\\케스토바")

# reg_value KEY NAME: the text value NAME of the registry key KEY, or nothing when either is
# missing. Read from an export: reg query prints in the console's code page, which has no Korean.
reg_value() {
  rm -f "$WORK/value.reg"
  wine_run reg export "$1" "$(winpath "$WORK/value.reg")" >/dev/null 2>&1 || return 0
  python3 - "$WORK/value.reg" "$2" <<'PY'
import re, sys
# The key's own section, before those of its subkeys.
text = re.split(r"^\[", open(sys.argv[1], encoding="utf-16").read(), flags=re.M)[1]
for name, value in re.findall(r'^"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"\r?$', text, re.M):
    if name == sys.argv[2]:
        print(re.sub(r"\\(.)", r"\1", value))
        break
PY
}

# expect_installed DIR EXTRA...: DIR holds exactly kestova.exe, the screen's files of the list below
# shared\ and the EXTRA files, the first two as the build has them.
expect_installed() {
  local dir=$1 file
  shift
  local wanted
  wanted=$( (echo kestova.exe; sed 's|^|shared/|' "$screen_files"; printf '%s\n' "$@") | sed '/^\(shared\/\)\?$/d' | sort)
  expect_eq "$(cd "$dir" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')" "$(tr '\n' ' ' <<<"$wanted")" \
    "the files in $dir"
  cmp -s "$dir/kestova.exe" "$WINE_KESTOVA" || fail "$dir/kestova.exe differs from the build"
  while IFS= read -r file; do
    [ -z "$file" ] || cmp -s "$dir/shared/$file" "$build/shared/$file" || fail "$dir/shared/$file differs from the build"
  done <"$screen_files"
}

# expect_shortcuts MENU: both Start-menu shortcuts in MENU, the second passing --setup.
expect_shortcuts() {
  [ -f "$1/케스토바.lnk" ] || fail "no shortcut 케스토바 in $1"
  [ -f "$1/케스토바 서버 주소 바꾸기.lnk" ] || fail "no shortcut 케스토바 서버 주소 바꾸기 in $1"
  # A shortcut keeps its arguments as UTF-16.
  LC_ALL=C grep -qaP -- '-\x00-\x00s\x00e\x00t\x00u\x00p\x00' "$1/케스토바 서버 주소 바꾸기.lnk" ||
    fail "the shortcut in $1 does not pass --setup"
}

# A client home with a saved server; expect_home_kept checks that it is still there, unchanged.
home_saved='{"server": "192.168.0.13:8300"}'
save_client_home() { mkdir -p "$client_home" && printf '%s' "$home_saved" >"$client_home/client.json"; }
expect_home_kept() { expect_eq "$(cat "$client_home/client.json" 2>/dev/null)" "$home_saved" "the client home $1"; }

# older_stage DIR: the build's kestova.exe and shared\ with a screen that the build's packages replace.
older_stage() {
  mkdir -p "$1"
  cp -r "$WINE_KESTOVA" "$build/shared" "$1/"
  printf '<!-- 0.0.1 -->' >>"$1/shared/connect.html"
}

# run_code PROGRAM ARGS...: sets `code` to the exit code; as Linux passes it on, only its low 8 bits.
run_code() {
  code=0
  wine_run "$@" || code=$?
}

# run_uninstaller WINDOWS_DIR: runs WINDOWS_DIR\uninstall.exe silently in place, waiting for it;
# sets `code`. In place means the folder follows _?= unquoted, to the end of the command line, which
# Wine would quote when it holds a blank: a batch file passes the line as written.
run_uninstaller() {
  printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$1" "$1" >"$WORK/uninstall.bat"
  run_code cmd /c "$(winpath "$WORK/uninstall.bat")"
}
