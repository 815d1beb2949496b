# Checks for the test scripts, the demo and the benchmarks, and the pass/fail runner of a suite.
#
#   fail MESSAGE...                 says what went wrong (and the last lines of $FAIL_LOG, when set)
#                                   and fails; under `set -e` that ends the script or the case
#   expect_eq ACTUAL EXPECTED WHAT  fails unless ACTUAL is EXPECTED
#   check WHAT COMMAND...           runs COMMAND and says "ok: WHAT" or "FAILED: WHAT", and counts it;
#                                   the script goes on either way. A suite's case is a check whose
#                                   COMMAND is a process of its own (bash -e -c ...)
#   checks_end LABEL                says "LABEL: N passed, M failed"; fails when a check did
#   log_messages HOME               the messages of HOME/client.log, a line each, without their
#                                   time stamps and CR; nothing when there is no log
#   millis                          the clock in milliseconds, for checks of how long a step took

fail() {
  echo "  check failed: $*" >&2
  if [ -n "${FAIL_LOG:-}" ] && [ -f "$FAIL_LOG" ]; then sed 's/^/  | /' "$FAIL_LOG" | tail -n 5 >&2; fi
  # Return, not exit: a failed expect_eq inside `check` counts as that check's failure.
  return 1
}

expect_eq() {
  [ "$1" = "$2" ] || fail "$3: got [$1], expected [$2]"
}

CHECK_PASSES=${CHECK_PASSES:-0}
CHECK_FAILURES=${CHECK_FAILURES:-0}
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    CHECK_PASSES=$((CHECK_PASSES + 1))
  else
    echo "FAILED: $what"
    CHECK_FAILURES=$((CHECK_FAILURES + 1))
  fi
}

checks_end() {
  echo "$1: $CHECK_PASSES passed, $CHECK_FAILURES failed"
  [ "$CHECK_FAILURES" = 0 ]
}

log_messages() { [ ! -f "$1/client.log" ] || tr -d '\r' <"$1/client.log" | cut -c21-; }

millis() { echo $(($(date +%s%N) / 1000000)); }
