# The pass/fail runner of a suite's cases, each a process of its own.
#
#   run_case LABEL NAME COMMAND...  runs the case COMMAND, says "LABEL NAME: passed" or ": FAILED"
#                                   and counts it
#   cases_end LABEL                 says "LABEL: N passed, M failed"; fails when a case did

CASES_PASSED=0
CASES_FAILED=0

run_case() {
  local label=$1 name=$2 code=0
  shift 2
  "$@" || code=$?
  if [ "$code" = 0 ]; then
    echo "$label $name: passed"
    CASES_PASSED=$((CASES_PASSED + 1))
  else
    echo "$label $name: FAILED"
    CASES_FAILED=$((CASES_FAILED + 1))
  fi
}

cases_end() {
  echo "$1: $CASES_PASSED passed, $CASES_FAILED failed"
  [ "$CASES_FAILED" = 0 ]
}
