# One clean-up registry per process, for the test scripts, the demo and the benchmarks.
#
#   at_exit COMMAND...   runs COMMAND (its words joined, as eval reads them: quote what holds blanks)
#                        when the process ends, the last registered first, also after a failure or
#                        a signal. A failing command does not stop the others, and a second Ctrl-C
#                        does not cut the clean-up short. A clean-up belongs to the process that
#                        registered it: a subshell, a command substitution, a pipeline's part or a
#                        background job runs its own at its end, never its parent's.
#   scratch_dir VAR NAME a fresh folder below TMPDIR, named after NAME, in the variable VAR; removed
#                        at exit (made before a lab or a server, it is removed after them)

[[ -v AT_EXIT_COMMANDS ]] || AT_EXIT_COMMANDS=()
# The process of each command: a child process inherits the parent's list along with its variables.
[[ -v AT_EXIT_OWNERS ]] || AT_EXIT_OWNERS=()

at_exit() {
  AT_EXIT_COMMANDS=("$*" "${AT_EXIT_COMMANDS[@]}")
  AT_EXIT_OWNERS=("$BASHPID" "${AT_EXIT_OWNERS[@]}")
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
  local entry
  for entry in "${!AT_EXIT_COMMANDS[@]}"; do
    if [ "${AT_EXIT_OWNERS[entry]}" = "$BASHPID" ]; then eval "${AT_EXIT_COMMANDS[entry]}" || true; fi
  done
  AT_EXIT_COMMANDS=()
  AT_EXIT_OWNERS=()
}
