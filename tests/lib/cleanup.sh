# One clean-up registry per process, for the test scripts, the demo and the benchmarks.
#
#   at_exit COMMAND...   runs COMMAND (its words joined, as eval reads them: quote what holds blanks)
#                        when the process ends, the last registered first, also after a failure or
#                        a signal. A failing command does not stop the others, and a second Ctrl-C
#                        does not cut the clean-up short.
#   scratch_dir VAR NAME a fresh folder below TMPDIR, named after NAME, in the variable VAR; removed
#                        at exit (made before a lab or a server, it is removed after them)

[[ -v AT_EXIT_COMMANDS ]] || AT_EXIT_COMMANDS=()

at_exit() {
  AT_EXIT_COMMANDS=("$*" "${AT_EXIT_COMMANDS[@]}")
  trap _at_exit_run EXIT
  # Ended by a signal (a time-out, ^C), the process still cleans up.
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

scratch_dir() {
  local folder
  folder=$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX") || return 1
  printf -v "$1" '%s' "$folder"
  at_exit "rm -rf $(printf %q "$folder")"
}

_at_exit_run() {
  trap '' INT TERM
  local command
  for command in "${AT_EXIT_COMMANDS[@]}"; do eval "$command" || true; done
  AT_EXIT_COMMANDS=()
}
