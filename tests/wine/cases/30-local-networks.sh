# Local networks from PowerShell, the branch taken when the OS's adapter call fails: local-nets
# (tests/wine/tools) runs the launcher's own code with that call failing. It starts PowerShell by
# its full path with the pipeline as one quoted argument, gives it NUL as input and pipes for
# output and error and no other handle of its own, reads one object or an array, falls back after
# garbage, and ends a PowerShell that hangs after 6 seconds. An adapter list without an address
# is an answer: the fallback runs and PowerShell does not.
set -e
install_fake_powershell
# Wine's first start of a program in a fresh prefix can take seconds; start the stand-in once, so
# that the 6-second limit meets the stand-in and not Wine's warm-up.
KESTOVA_FAKE_POWERSHELL='[]' wine_run 'C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe' \
  </dev/null >/dev/null 2>&1 || true
# The fallback finds 10.98.0.7 as the source of this namespace's default route, over a veth pair
# whose both ends are here: its answer tells the fallback from PowerShell's. (On a /8,
# 10.255.255.255 would be a broadcast address, which a UDP socket can't connect to.)
ip link add kwine0 type veth peer name kwine1
at_exit ip link del kwine0
ip addr add 10.98.0.7/16 dev kwine0
ip link set kwine0 up
ip link set kwine1 up
ip route add default via 10.98.0.1

powershell='C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe'
pipeline="Get-NetIPAddress -AddressFamily IPv4 | Where-Object {\$_.AddressState -eq 'Preferred'} | Select-Object IPAddress,PrefixLength | ConvertTo-Json -Compress"
expected_record="command line: $powershell -NoProfile -NonInteractive -Command \"$pipeline\"
sentinel: invalid
stdio: char pipe pipe"
fallback='[["10.98.0.7", 24]]'
printf 'input of the parent\n' > "$WORK/networks-stdin"

# local_nets MODE OUTPUT: local-nets MODE under the parent that holds the sentinel, PowerShell
# printing OUTPUT (or hanging for "hang"). Sets $nets and $elapsed in milliseconds.
local_nets() {
  rm -f "$WORK/powershell-record"
  local start code=0
  start=$(millis)
  nets=$(KESTOVA_FAKE_POWERSHELL="$2" KESTOVA_TEST_RECORD="$(winpath "$WORK/powershell-record")" \
    wine_run "$(wine_tool parent)" "$(wine_tool local-nets)" "$1" <"$WORK/networks-stdin" 2>/dev/null) || code=$?
  elapsed=$(($(millis) - start))
  nets=${nets%$'\r'}
  expect_eq "$code" 0 "exit code of local-nets $1 with PowerShell printing [$2]"
}

check_nets() {  # check_nets OUTPUT EXPECTED
  local_nets failed "$1"
  expect_eq "$nets" "$2" "nets from PowerShell printing [$1]"
  expect_eq "$(cat "$WORK/powershell-record")" "$expected_record" "how PowerShell was started"
}
check_nets '{"IPAddress":"10.99.0.5","PrefixLength":30}' '[["10.99.0.5", 30]]'
check_nets '[{"IPAddress":"127.0.0.1","PrefixLength":8},{"IPAddress":"192.168.77.9","PrefixLength":"31"},{"IPAddress":"169.254.3.4","PrefixLength":16},{"IPAddress":"8.8.8.8","PrefixLength":24},{"IPAddress":"10.99.0.5"}]' \
  '[["192.168.77.9", 31], ["10.99.0.5", 24]]'
check_nets 'Get-NetIPAddress : The term is not recognized {' "$fallback"

check_nets hang "$fallback"
[ "$elapsed" -ge 5800 ] && [ "$elapsed" -le 20000 ] ||
  fail "a hanging PowerShell took ${elapsed} ms, expected about 6 s"
pids=$(namespace_pids 'WindowsPowerShell\\v1.0\\powershell.exe')
[ -z "$pids" ] || fail "a hanging PowerShell was left running: $pids"

local_nets empty '{"IPAddress":"10.99.0.5","PrefixLength":30}'
expect_eq "$nets" "$fallback" "nets from an adapter list without an address"
[ ! -e "$WORK/powershell-record" ] || fail "PowerShell was started although the adapter list answered"
