# The neighbour table as the scan reads it under Wine (GetIpNetTable2): entries of every state the
# kernel knows, made on a veth pair whose both ends are here, and an ARP request that nobody
# answers. Wine lists an unanswered entry as stale with an address of zeros and does not tell one
# still asked from one given up: both read as pending, and only an address makes a host resolved.
# Wine has no interface table (GetIpInterfaceTable), so the retry interval is the default.
set -e
ip link add kwn0 type veth peer name kwn1
at_exit ip link del kwn0
ip addr add 10.61.0.1/24 dev kwn0
ip link set kwn0 up
ip link set kwn1 up
for entry in "2 reachable" "3 stale" "4 permanent" "5 delay" "6 probe"; do
  ip neigh replace "10.61.0.${entry% *}" lladdr "02:00:00:00:00:0${entry% *}" dev kwn0 nud "${entry#* }"
done
ip neigh replace 10.61.0.7 dev kwn0 nud failed
ip neigh replace 10.61.0.8 dev kwn0 nud incomplete
python3 -c 'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b"", ("10.61.0.9", 9))'
table=$(wine_run "$(wine_tool neighbours)" | tr -d '\r' | grep -E '^(10\.61\.|retransmit)' | sort)
expect_eq "$table" "10.61.0.2 resolved
10.61.0.3 resolved
10.61.0.4 resolved
10.61.0.5 resolved
10.61.0.6 resolved
10.61.0.7 pending
10.61.0.8 pending
10.61.0.9 pending
retransmit 1000" "the neighbour table under Wine"
