# Wine inside network namespaces. Wine keeps its sockets in the wineserver, so the wineserver's
# namespace is all that a Windows program can reach: every Wine process (wineboot, the wineserver,
# the programs) starts inside one namespace, with a prefix of its own, and every wineserver start
# is checked to be in the namespace it was meant for. Source it (after tests/lib/lab.sh for the
# lab_ functions); it exports WINE, WINESERVER and Wine's quiet settings.
#
#   wine_template DIR [SETUP...]      makes a fresh prefix in DIR, once (wineboot takes half a
#                                     minute), inside a loopback-only namespace of its own; SETUP,
#                                     a command or one of the caller's functions, runs there
#                                     afterwards with WINEPREFIX=DIR (say, to add registry values
#                                     with `"$WINE" reg add ...`)
#   wine_lab_prefix NAME TEMPLATE DIR lab host NAME gets a prefix of its own below DIR, a
#                                     copy-on-write copy of TEMPLATE (a plain copy where overlays
#                                     can't be mounted), and its persistent wineserver, started and
#                                     checked inside NAME; the prefix is in WINE_LAB_PREFIX[NAME]
#   wine_lab_exec NAME [VAR=VALUE...] PROGRAM [ARG...]
#                                     runs a Windows program (a Unix path, or a name that Wine
#                                     knows, such as reg) in NAME with NAME's prefix; its exit code
#   wine_lab_end NAME [DIR]           ends NAME's wineserver and every program of its prefix, waits
#                                     for them and removes the prefix (also when half made); DIR,
#                                     as given to wine_lab_prefix, lets another process end it
#   wine_lab_sweep ROOT               removes the prefix copies below ROOT that are still mounted:
#                                     for a lab's clean-up (at_exit), after a failure
#   wine_server_start                 a persistent wineserver for WINEPREFIX in this namespace
#                                     (checked); its pid in $WINE_SERVER_PID
#   wine_server_stop                  ends WINEPREFIX's wineserver and its programs, and waits
#   wine_server_pid PREFIX            the pid of PREFIX's running wineserver; fails when none runs
#   wine_hangul_font [RUN...]         lets Wine's message font (Tahoma, which has no Hangul and no
#                                     fallback) show Korean: Debian's Nanum Gothic takes its place,
#                                     as Malgun Gothic is a Korean Windows' own; RUN runs Wine's reg
#                                     (by default "$WINE", or say wine_lab_exec NAME)
#   winpath PATH                      the Windows path of an absolute Unix path (drive Z:), without
#                                     starting Wine
# Requires root for the lab functions.
source "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/poll.sh"

export WINE=${WINE:-/usr/lib/wine/wine64} WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No Windows program of a test may reach the host's display.
unset DISPLAY WAYLAND_DISPLAY
declare -A WINE_LAB_PREFIX WINE_LAB_DIR

winpath() {
  local path=${1//\//\\}
  printf 'Z:%s\n' "$path"
}

wine_hangul_font() {
  local run=("$@")
  [ ${#run[@]} -gt 0 ] || run=("$WINE")
  "${run[@]}" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /d NanumGothic /f >/dev/null 2>&1
}

wine_server_pid() {
  # Wine names the server's folder after the prefix's device and inode, and the server works in it.
  local folder pid
  folder=$(stat -L -c 'server-%D-' "$1")$(printf '%x' "$(stat -L -c %i "$1")") || return 1
  for pid in $(pgrep -x "$(basename "$WINESERVER")"); do
    [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == */"$folder" ]] && { echo "$pid"; return 0; }
  done
  return 1
}

_wine_server_found() { WINE_SERVER_PID=$(wine_server_pid "$WINEPREFIX"); }

wine_server_start() {
  local here
  WINE_SERVER_PID=
  "$WINESERVER" -p || return 1
  poll 50 0.1 _wine_server_found || { echo "wine: no wineserver for $WINEPREFIX" >&2; return 1; }
  here=$(readlink /proc/self/ns/net)
  if [ "$(readlink "/proc/$WINE_SERVER_PID/ns/net")" != "$here" ]; then
    echo "wine: the wineserver $WINE_SERVER_PID of $WINEPREFIX is not in network namespace $here" >&2
    kill -9 "$WINE_SERVER_PID"
    return 1
  fi
}

wine_server_stop() {
  local pid
  pid=$(wine_server_pid "$WINEPREFIX") || return 0
  "$WINESERVER" -k 2>/dev/null || true
  poll 100 0.1 ended "$pid" || kill -9 "$pid" 2>/dev/null || true
}

wine_template() {
  local dir=$1
  shift
  mkdir -p "$dir"
  # A namespace with nothing but loopback: wineboot starts services that may open sockets.
  # SETUP may be a shell function: the caller's functions go along.
  local definition
  definition=$(declare -f)
  WINEPREFIX=$dir unshare -n bash -c '
    set -e
    source "$1"
    eval "$2"
    shift 2
    ip link set lo up
    at_exit wine_server_stop
    wine_server_start
    "$WINE" wineboot -i >/dev/null 2>&1
    if [ $# -gt 0 ]; then "$@"; fi' _ "${BASH_SOURCE[0]}" "$definition" "$@"
}

wine_lab_prefix() {
  local name=$1 template=$2 dir=$3 server ns
  mkdir -p "$dir/prefix" "$dir/upper" "$dir/work"
  if ! mount -t overlay overlay -o "lowerdir=$template,upperdir=$dir/upper,workdir=$dir/work" \
       "$dir/prefix" 2>/dev/null; then
    cp -a "$template/." "$dir/prefix"
  fi
  WINE_LAB_PREFIX[$name]=$dir/prefix
  WINE_LAB_DIR[$name]=$dir
  lab_exec "$name" env WINEPREFIX="$dir/prefix" bash -c 'source "$1"; wine_server_start' _ \
    "${BASH_SOURCE[0]}" || return 1
  # Seen from outside as well: the server found for this prefix lives in the lab host's namespace.
  server=$(wine_server_pid "$dir/prefix") || { echo "wine: $name has no wineserver" >&2; return 1; }
  ns=$(lab_exec "$name" readlink /proc/self/ns/net)
  [ "$(readlink "/proc/$server/ns/net")" = "$ns" ] ||
    { echo "wine: the wineserver of $name runs outside its namespace" >&2; return 1; }
}

wine_lab_exec() {
  local name=$1
  shift
  # "[VAR=VALUE...] PROGRAM [ARG...]" for env, which then runs Wine with the program.
  local command=(env WINEPREFIX="${WINE_LAB_PREFIX[$name]:?no Wine prefix for lab host $name}")
  while [[ "${1:-}" =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
    command+=("$1")
    shift
  done
  lab_exec "$name" "${command[@]}" "$WINE" "$@"
}

wine_lab_end() {
  local name=$1 dir=${2:-${WINE_LAB_DIR[$1]:-}}
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  if wine_server_pid "$dir/prefix" >/dev/null; then
    lab_exec "$name" env WINEPREFIX="$dir/prefix" bash -c 'source "$1"; wine_server_stop' _ "${BASH_SOURCE[0]}"
  fi
  _wine_lab_remove "$dir"
  unset "WINE_LAB_PREFIX[$name]" "WINE_LAB_DIR[$name]"
}

_wine_lab_remove() {
  if mountpoint -q "$1/prefix"; then umount "$1/prefix" 2>/dev/null || umount -l "$1/prefix"; fi
  rm -rf "$1"
}

wine_lab_sweep() {
  local root mount
  root=$(realpath "$1")
  # The copies' mount points, deepest first; lazily, since a killed program may still hold one.
  awk -v root="$root/" '$3 == "overlay" && index($2, root) == 1 {print $2}' /proc/mounts | sort -r |
    while read -r mount; do umount -l "$mount" 2>/dev/null || true; done
}
