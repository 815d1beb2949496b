# A network namespace of the script's own, for scripts that run the launcher or Wine and need no lab.
#
#   own_netns "$@"   the script's first step: runs the script again, with the same arguments, in a
#                    new network namespace (unshare -n; unshare -rn without root) and, there, brings
#                    loopback up and goes on; loopback is all that the script can reach

own_netns() {
  # The mark names the script, so that a script started from inside another's namespace still
  # gets one of its own.
  if [ "${KESTOVA_OWN_NETNS:-}" != "$0" ]; then
    local isolate=(unshare -n)
    [ "$(id -u)" = 0 ] || isolate=(unshare -rn)
    exec "${isolate[@]}" env KESTOVA_OWN_NETNS="$0" "$0" "$@"
  fi
  ip link set lo up
}
