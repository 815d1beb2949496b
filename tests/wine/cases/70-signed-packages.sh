# The signed build, as make windows makes it with a certificate: a throw-away self-signed one signs
# copies of kestova.exe, the uninstaller, the setup and the Windows Installer package. The
# signatures verify against it and a changed byte breaks one; the signed setup installs, and the
# uninstaller it writes is the signed one.
set -e
packaging="$SUITE_DIR/../../packaging/windows"
version=$(sed -n 's/^VERSION = "\(.*\)"$/\1/p' "$SUITE_DIR/../../shared/version")
build=$(dirname "$WINE_KESTOVA")
signing="$WORK/signing"
mkdir -p "$signing/stage"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Kestova test signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
printf 'throw-away %s\n' "$RANDOM$RANDOM" >"$signing/password"
openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" -out "$signing/cert.pfx" \
  -passout "file:$signing/password"
printf 'pfx=%s\npassword_file=%s\n' "$signing/cert.pfx" "$signing/password" >"$signing/signing.conf"
verify() { osslsigncode verify -CAfile "$signing/cert.pem" -in "$1" >"$signing/verify.log" 2>&1; }

# The build itself is unsigned unless it was configured with a certificate.
if [ ! -s "$build/signing.conf" ]; then
  ! verify "$WINE_KESTOVA" || fail "the unsigned build's kestova.exe carries a signature"
fi

# The configuration's last line counts without its line feed: an editor that leaves it off must not
# silently cost the signature its time-stamp. A stand-in osslsigncode records what it is asked.
mkdir -p "$signing/stub"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\nwhile [ "$1" != -out ]; do shift; done\n: >"$2"\n' \
  "$signing/stub/args" >"$signing/stub/osslsigncode"
chmod +x "$signing/stub/osslsigncode"
printf 'pfx=%s\npassword_file=%s\ntimestamp_url=http://127.0.0.1:9/tsa' "$signing/cert.pfx" "$signing/password" \
  >"$signing/no-final-newline.conf"
cp "$WINE_KESTOVA" "$signing/stub/kestova.exe"
PATH="$signing/stub:$PATH" "$packaging/sign-file" "$signing/no-final-newline.conf" "$signing/stub/kestova.exe"
grep -qx -- -ts "$signing/stub/args" && grep -qx 'http://127.0.0.1:9/tsa' "$signing/stub/args" ||
  fail "a time-stamp URL on a last line without a line feed was dropped: $(tr '\n' ' ' <"$signing/stub/args")"

cp -r "$WINE_KESTOVA" "$build/shared" "$signing/stage/"
"$packaging/sign-file" "$signing/signing.conf" "$signing/stage/kestova.exe"
"$packaging/make-installer" "$version" "$signing/stage" "$signing/kestova-setup.exe" "$signing/signing.conf" \
  "$signing/uninstall.exe"
"$packaging/make-msi" "$version" "$signing/stage" "$signing/kestova.msi" "$signing/signing.conf"
for f in stage/kestova.exe uninstall.exe kestova-setup.exe kestova.msi; do
  verify "$signing/$f" || fail "$f: $(cat "$signing/verify.log")"
done
ls "$signing/stage" | grep -q signing && fail "a temporary file of the signing was left behind"
cp "$signing/stage/kestova.exe" "$signing/changed.exe"
printf 'X' | dd of="$signing/changed.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
! verify "$signing/changed.exe" || fail "a changed kestova.exe still verifies"

local_appdata=$(windows_env LOCALAPPDATA)
install_dir=$(unixpath "$local_appdata\\Programs\\Kestova")
wine_run "$signing/kestova-setup.exe" /S || fail "the signed setup did not install"
cmp -s "$install_dir/kestova.exe" "$signing/stage/kestova.exe" || fail "the installed kestova.exe is not the signed one"
cmp -s "$install_dir/uninstall.exe" "$signing/uninstall.exe" || fail "the installed uninstaller is not the signed one"
verify "$install_dir/uninstall.exe" || fail "installed uninstaller: $(cat "$signing/verify.log")"
wine_run "$install_dir/uninstall.exe" /S "_?=$local_appdata\\Programs\\Kestova" || fail "the signed uninstaller failed"
[ ! -e "$install_dir/kestova.exe" ] || fail "the signed uninstaller left kestova.exe"
