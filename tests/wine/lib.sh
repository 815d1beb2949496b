# Helpers for the Wine cases. Each case runs in a process of its own with `set -e`; a failed check ends it.

# Runs a Windows program; its exit code is the function's.
wine_run() { "$WINE" "$@"; }

# fail MESSAGE: prints the message and ends the case.
fail() {
  echo "  check failed: $*" >&2
  return 1
}

# expect_eq ACTUAL EXPECTED WHAT
expect_eq() {
  [ "$1" = "$2" ] || fail "$3: got [$1], expected [$2]"
}

# The Windows path of a Unix path, for arguments and variables the program reads.
winpath() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
