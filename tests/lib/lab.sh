# A simulated clinic LAN in network namespaces, for tests that need real interfaces and peers.
# Source it, call lab_create, add hosts, run commands in them; everything is removed on exit, also
# after a failure. The lab has no link to this machine's networks: its switch is a bridge inside a
# namespace of its own, and the only routes lead to lab addresses (a default route, when asked for,
# points at a lab address where nobody answers).
#
#   lab_create                      make the switch (call once; registers lab_destroy with at_exit)
#   lab_host NAME ADDR/PREFIX...    a namespace NAME on the switch with these addresses on eth0
#   lab_virtual NAME IFACE ADDR/PREFIX...  an adapter of NAME's own (a virtual switch, a VPN) that
#                                   NAME's OS lists before eth0; nobody on it answers
#   lab_route NAME GATEWAY          a default route in NAME via GATEWAY (a lab address)
#   lab_names NAME "ADDR NAME"...   the hosts file that name look-ups in NAME see (no DNS at all)
#   lab_exec NAME COMMAND...        runs COMMAND in NAME (with its hosts file)
#   lab_bg NAME LOG COMMAND...      starts COMMAND in NAME in the background; its pid is in $LAB_PID
#   lab_wait_port NAME ADDR PORT    waits until ADDR:PORT accepts connections, seen from NAME
#   lab_forget NAME...              empties the neighbour tables of these hosts, as on PCs that have
#                                   not talked to each other lately (the next frame asks ARP first)
#   lab_loss PERCENT                the switch loses this share of the frames it forwards (0 to 100,
#                                   in steps of 0.1), ARP and broadcasts included, each way and each
#                                   frame drawn on its own; again to change it, 0 to end the loss
#   lab_loss_counts                 what the switch forwarded and lost since the loss began:
#                                   "frames F lost L arp A arp_lost B"
#   lab_destroy                     ends the lab's processes and removes it (at exit, or sooner)
# Requires root and iproute2; lab_loss nftables.
LAB_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$LAB_LIB/cleanup.sh"
source "$LAB_LIB/poll.sh"

LAB_ID=${LAB_ID:-kl$$}
export LAB_ID
LAB_NETNS=()
LAB_PIDS=()
LAB_VETHS=0

lab_ns() { echo "$LAB_ID-$1"; }

lab_destroy() {
  local pid ns
  for pid in "${LAB_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${LAB_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  # Whatever still runs inside a lab namespace goes with it.
  for ns in "${LAB_NETNS[@]}"; do ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true; done
  for ns in "${LAB_NETNS[@]}"; do
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "/etc/netns/$ns"
  done
  LAB_NETNS=()
  LAB_PIDS=()
}

lab_create() {
  at_exit lab_destroy
  local sw
  sw=$(lab_ns switch)
  ip netns add "$sw"
  LAB_NETNS+=("$sw")
  ip -n "$sw" link add br0 type bridge
  ip -n "$sw" link set br0 up
  ip -n "$sw" link set lo up
}

lab_host() {
  local name=$1 ns sw a b
  shift
  ns=$(lab_ns "$name")
  sw=$(lab_ns switch)
  ip netns add "$ns"
  LAB_NETNS+=("$ns")
  LAB_VETHS=$((LAB_VETHS + 1))
  a="${LAB_ID}a$LAB_VETHS"
  b="${LAB_ID}b$LAB_VETHS"
  # Made in the switch and moved over, eth0 keeps an index above the host's own interfaces, so
  # that an adapter added to the host later is listed before it, as a PC's virtual ones may be.
  ip -n "$sw" link add "$a" type veth peer name "$b"
  ip -n "$sw" link set "$b" netns "$ns"
  ip -n "$sw" link set "$a" master br0 up
  ip -n "$ns" link set "$b" name eth0
  ip -n "$ns" link set lo up
  local address
  for address in "$@"; do ip -n "$ns" addr add "$address" dev eth0; done
  ip -n "$ns" link set eth0 up
  # An empty hosts file and resolver configuration: no look-up in the lab ever leaves it.
  mkdir -p "/etc/netns/$ns"
  printf '127.0.0.1 localhost\n' > "/etc/netns/$ns/hosts"
  : > "/etc/netns/$ns/resolv.conf"
}

lab_virtual() {
  local ns=$(lab_ns "$1") iface=$2 address
  shift 2
  ip -n "$ns" link add "$iface" type veth peer name "$iface-p"
  for address in "$@"; do ip -n "$ns" addr add "$address" dev "$iface"; done
  ip -n "$ns" link set "$iface-p" up
  ip -n "$ns" link set "$iface" up
}

lab_route() { ip -n "$(lab_ns "$1")" route add default via "$2" dev eth0; }

lab_names() {
  local ns
  ns=$(lab_ns "$1")
  shift
  printf '127.0.0.1 localhost\n' > "/etc/netns/$ns/hosts"
  printf '%s\n' "$@" >> "/etc/netns/$ns/hosts"
}

lab_exec() {
  local ns
  ns=$(lab_ns "$1")
  shift
  ip netns exec "$ns" "$@"
}

lab_bg() {
  local ns log=$2
  ns=$(lab_ns "$1")
  shift 2
  ip netns exec "$ns" "$@" > "$log" 2>&1 &
  LAB_PID=$!
  LAB_PIDS+=("$LAB_PID")
}

lab_wait_port() {
  lab_exec "$1" bash -c 'source "$1"; wait_port "$2" "$3"' _ "$LAB_LIB/poll.sh" "$2" "$3" && return 0
  echo "lab: $2:$3 never accepted a connection" >&2
  return 1
}

lab_forget() {
  local name
  for name in "$@"; do ip -n "$(lab_ns "$name")" neigh flush all; done
}

lab_loss() {
  local permille
  [[ "$1" =~ ^([0-9]+)(\.([0-9]))?$ ]] && permille=$((10#${BASH_REMATCH[1]} * 10 + 10#${BASH_REMATCH[3]:-0})) &&
    [ "$permille" -le 1000 ] || { echo "lab: a loss of $1 % is not a share" >&2; return 1; }
  # A frame the bridge forwards is counted, then lost when its draw falls below the share; a
  # flooded frame (an ARP request) is drawn once per port it leaves by. One transaction, so that a
  # change of share never lets a frame through unjudged.
  {
    lab_exec switch nft list table bridge lab_loss >/dev/null 2>&1 || cat <<'NFT'
table bridge lab_loss {
  counter frames {}
  counter arp_frames {}
  counter lost {}
  counter arp_lost {}
  chain forward { type filter hook forward priority 0; policy accept; }
  chain lose {
    counter name lost
    ether type arp counter name arp_lost drop
    drop
  }
}
NFT
    echo 'flush chain bridge lab_loss forward'
    echo 'add rule bridge lab_loss forward counter name frames'
    echo 'add rule bridge lab_loss forward ether type arp counter name arp_frames'
    [ "$permille" = 0 ] || echo "add rule bridge lab_loss forward numgen random mod 1000 < $permille jump lose"
  } | lab_exec switch nft -f -
}

lab_loss_counts() {
  local name counts=()
  for name in frames lost arp_frames arp_lost; do
    counts+=("$(lab_exec switch nft list counter bridge lab_loss "$name" | sed -n 's/.*packets \([0-9]*\).*/\1/p')")
  done
  echo "frames ${counts[0]} lost ${counts[1]} arp ${counts[2]} arp_lost ${counts[3]}"
}
