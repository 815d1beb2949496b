# Bounded waits for the test scripts, the demo and the benchmarks: nothing here waits without a limit.
#
#   poll COUNT PAUSE COMMAND...     runs COMMAND until it succeeds, at most COUNT times, PAUSE seconds
#                                   after each try; fails when it never did
#   port_open ADDR PORT             ADDR:PORT accepts a TCP connection, seen from this namespace
#   wait_port ADDR PORT [COUNT [PAUSE]]
#                                   polls port_open, at most COUNT tries (100) PAUSE seconds apart (0.05)
#   ended PID                       the process PID no longer runs

poll() {
  local count=$1 pause=$2 _
  shift 2
  for _ in $(seq "$count"); do
    "$@" && return 0
    sleep "$pause"
  done
  return 1
}

port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

wait_port() { poll "${3:-100}" "${4:-0.05}" port_open "$1" "$2"; }

ended() { ! kill -0 "$1" 2>/dev/null; }
