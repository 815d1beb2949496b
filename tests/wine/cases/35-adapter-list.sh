# Local networks from Wine's adapter list, which reads this namespace's real interfaces and routes:
# a /20 "virtual switch" listed first without a default route, an interface that is down, and the
# LAN's /24 with the default route. kestova.exe --scan-only reports the LAN first, then the /20;
# the interface that is down and loopback stay out, and PowerShell is never started.
set -e
install_fake_powershell
home="$WORK/adapters-home"
make_pair() {  # make_pair NAME ADDR/PREFIX [down]: a veth pair whose both ends are here
  ip link add "$1" type veth peer name "$1p"
  at_exit ip link del "$1"
  ip addr add "$2" dev "$1"
  ip link set "$1p" up
  [ "${3:-}" = down ] || ip link set "$1" up
}
make_pair kvirt0 172.20.16.5/20
make_pair kdown0 10.66.0.5/24 down
make_pair klan0 192.168.50.7/24
ip route add default via 192.168.50.1
[ "$(ip -o -4 addr show | awk '{print $2}' | tr '\n' ' ')" = "lo kvirt0 kdown0 klan0 " ] ||
  fail "the interfaces are not listed in the order this case needs: $(ip -o -4 addr show)"

rm -f "$WORK/powershell-record"
code=0
KESTOVA_FAKE_POWERSHELL='{"IPAddress":"10.99.0.5","PrefixLength":30}' KESTOVA_CLIENT_HOME="$(winpath "$home")" \
  KESTOVA_TEST_RECORD="$(winpath "$WORK/powershell-record")" \
  wine_run "$WINE_KESTOVA" --scan-only --port 8392 --report "$(winpath "$WORK/adapters.json")" \
  >"$WORK/adapters.out" 2>&1 || code=$?
expect_eq "$code" 0 "exit code of --scan-only"
expect_eq "$(json_member "$WORK/adapters.json" nets)" '[["192.168.50.7", 24], ["172.20.16.5", 20]]' \
  "nets from the adapter list"
expect_eq "$(json_member "$WORK/adapters.json" found)" "[]" "servers found"
[ ! -e "$WORK/powershell-record" ] || fail "PowerShell was started although the adapter list answered"
