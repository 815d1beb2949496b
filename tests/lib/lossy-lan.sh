# A clinic LAN whose switch loses frames, for the launcher's starts under loss (its lab test and
# its benchmark): on a lab /24, the launcher's PC (10.77.0.21, a default route that leads nowhere),
# a Kestova server (10.77.0.13:8300) and three PCs with nothing on port 8300 (.30 to .32, they
# refuse); every other address is absent. Each start begins with empty neighbour tables on all of
# them, as when the PC has not talked to the server lately. Source it after tests/lib/lab.sh (and,
# for the Windows program, tests/lib/wine-lab.sh).
#
#   lossy_lan DEVSERVER WORK          makes the lab (lab_create) and starts the server; WORK holds
#                                     the server's log, the launcher's home and report
#   lossy_server_down                 ends the server, for starts that find none
#   lossy_program linux KESTOVA       the program that lossy_starts runs: the Linux build...
#   lossy_program windows KESTOVA_EXE ...or the Windows one under Wine, in a prefix of the PC's own
#                                     (made on the first call, from a fresh template: half a minute)
#   lossy_starts first|saved|nmap RUNS
#                                     RUNS starts at the switch's present loss (lab_loss), each from
#                                     cold neighbour tables: a first start (nothing saved), a start
#                                     with the server saved, or nmap -Pn -p8300 over the /24; one
#                                     JSON line of counts and times (tests/lib/timed_starts.py)
LOSSY_SERVER=10.77.0.13:8300
LOSSY_HOSTS=(pc srv quiet1 quiet2 quiet3)

lossy_lan() {
  LOSSY_WORK=$2
  lab_create
  lab_host pc 10.77.0.21/24
  lab_route pc 10.77.0.254
  lab_host srv 10.77.0.13/24
  local n
  for n in 1 2 3; do lab_host "quiet$n" "10.77.0.3$((n - 1))/24"; done
  lab_bg srv "$LOSSY_WORK/srv.log" "$1" --listen "$LOSSY_SERVER"
  LOSSY_SERVER_PID=$LAB_PID
  lab_wait_port pc "${LOSSY_SERVER%:*}" "${LOSSY_SERVER#*:}"
}

lossy_server_down() {
  kill "$LOSSY_SERVER_PID"
  wait "$LOSSY_SERVER_PID" 2>/dev/null || true
}

lossy_program() {
  local exe
  exe=$(realpath "$2")
  LOSSY_REPORT=$LOSSY_WORK/r.json
  if [ "$1" = windows ]; then
    if [ ! -v "WINE_LAB_PREFIX[pc]" ]; then
      at_exit wine_lab_sweep "$LOSSY_WORK"
      wine_template "$LOSSY_WORK/wine-template"
      wine_lab_prefix pc "$LOSSY_WORK/wine-template" "$LOSSY_WORK/wine-pc"
      at_exit wine_lab_end pc
    fi
    LOSSY_COMMAND=(env WINEPREFIX="${WINE_LAB_PREFIX[pc]}" KESTOVA_CLIENT_HOME="$(winpath "$LOSSY_WORK/home")"
                   "$WINE" "$exe" --dry-run --report "$(winpath "$LOSSY_REPORT")")
  else
    LOSSY_COMMAND=(env KESTOVA_CLIENT_HOME="$LOSSY_WORK/home" "$exe" --dry-run --report "$LOSSY_REPORT")
  fi
}

lossy_starts() {
  local command=("${LOSSY_COMMAND[@]}") namespaces=() host limit=15
  # nmap's own retries under loss take up to half a minute.
  [ "$1" != nmap ] || { command=(nmap -n -Pn -p"${LOSSY_SERVER#*:}" -oG - 10.77.0.0/24); limit=60; }
  for host in "${LOSSY_HOSTS[@]}"; do namespaces+=("$(lab_ns "$host")"); done
  lab_exec pc python3 "$LAB_LIB/timed_starts.py" "$1" "$2" --home "$LOSSY_WORK/home" --report "$LOSSY_REPORT" \
    --server "$LOSSY_SERVER" --limit "$limit" --forget "${namespaces[@]}" -- "${command[@]}"
}
