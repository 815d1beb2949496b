# The end-to-end scenarios' runner for the Linux build: `kestova` on the lab PC, with recording
# scripts for Edge (KESTOVA_EDGE) and for the default browser (xdg-open, first on PATH).
# Environment: E2E_BUILD, the build folder.

kestova=$E2E_BUILD/kestova
REPORT_EOL=lf

runner_prepare() { :; }

runner_setup() {
  # They record their arguments, one per line.
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s/edge-calls"\n' "$work/run" > "$work/run/msedge"
  mkdir -p "$work/run/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s/browser-calls"\nexit ${FAKE_BROWSER_STATUS:-0}\n' "$work/run" \
    > "$work/run/bin/xdg-open"
  chmod +x "$work/run/msedge" "$work/run/bin/xdg-open"
  edge=$work/run/msedge
}
runner_teardown() { :; }
runner_after() { :; }

program() {  # program ARGS...: the launcher on the PC, in the foreground
  lab_exec pc env KESTOVA_CLIENT_HOME="$home" KESTOVA_EDGE="$edge" PATH="$work/run/bin:/usr/bin:/bin" \
    ${EXTRA_ENV:-} "$kestova" "$@"
}
program_tag() { "$kestova" --version --report /dev/stdout | sed -n 's/^ "tag": "\(.*\)"$/\1/p'; }

edge_args() { cat "$work/run/edge-calls"; }
forget_calls() { rm -f "$work/run/edge-calls" "$work/run/browser-calls"; }
without_edge() { edge=/nonexistent/msedge; }
with_failing_browser() { export FAKE_BROWSER_STATUS=3; }
failing_browser_was_given() { expect_eq "$(cat "$work/run/browser-calls")" "$1" "xdg-open's arguments"; }
