# The demo's steps (tools/demo/story): hosts and their servers, a start of the launcher on the
# reception PC as a user makes it, and what each start shows: the command, its exit code, the run
# report, the new log lines, client.json and the windows. A start that does not do what the story
# says ends the demo with an error. Sourced by the story with $root (the source tree), $bin (the
# Linux build), $demo (the folder for what the demo leaves) and $windows_build (empty for Linux).

source "$root/tests/lib/lab.sh"
source "$root/tests/lib/checks.sh"
source "$root/tests/lib/poll.sh"

devserver=$bin/tools/devserver/kestova-devserver
shown=$(realpath --relative-base=. "$demo")
windows=0
report=$demo/report.json
home=$demo/home
port=8300
steps=0
# The longest start of the story is the connection screen's that waits for a late server: its looks
# after 5 and 10 more seconds, a connect and its close delay.
LAUNCH_LIMIT_TENTHS=600
# The desktop goes to our Chromium windows only, never to the launcher (nor to Wine).
desktop=${DISPLAY:-}
on_desktop=${desktop:+, and on the desktop}
unset DISPLAY WAYLAND_DISPLAY KESTOVA_PORT KESTOVA_EDGE_EXTRA
if [ -n "$windows_build" ]; then
  windows=1
  source "$root/tests/lib/wine-lab.sh"
  exe=$windows_build/kestova.exe
  # Kept between runs: making a prefix takes a while, copying it a moment.
  wine_template_dir=$windows_build/wine-template
fi

# What the launcher is started with. Under Wine the paths it reads are Windows paths.
native_path() { if [ "$windows" = 1 ]; then winpath "$1"; else printf '%s\n' "$1"; fi; }

demo_begin() {  # demo_begin lab|loopback
  network=$1
  [ "$windows" = 0 ] || [ ! -d "$demo" ] || wine_lab_sweep "$demo"   # a copy a killed run left mounted
  rm -rf "$demo"
  mkdir -p "$demo/scratch" "$home"
  started=$(date +%s%N)
  # Every process the demo starts inherits this mark; the clean-up ends those that carry it.
  export KESTOVA_DEMO_RUN=$$.$started
  export KESTOVA_CLIENT_HOME KESTOVA_EDGE KESTOVA_DEMO_DISPLAY=$desktop KESTOVA_DEMO_SHOT KESTOVA_DEMO_PICK
  KESTOVA_CLIENT_HOME=$(native_path "$home")
  KESTOVA_EDGE=$(native_path "$root/tools/demo/app-window")
  local program
  program="the launcher ($(realpath --relative-base=. "$bin/kestova"))"
  [ "$windows" = 1 ] && program="kestova.exe under Wine ($(realpath --relative-base=. "$exe"))"
  if [ "$network" = lab ]; then
    echo "demo: a lab LAN, 192.168.77.0/24, in network namespaces named $LAB_ID-*; nothing in it reaches"
    echo "demo: this machine's networks. The reception PC (192.168.77.21) runs $program;"
    echo "demo: server PCs run the stand-in server kestova-devserver on port $port."
  else
    echo "demo: a network namespace with loopback alone: $program and kestova-devserver on 127.0.0.1:$port."
  fi
  if [ -n "$desktop" ]; then
    echo "demo: Edge is stood in for by Chromium windows on the desktop ($desktop), photographed into $shown/."
  else
    echo "demo: Edge is stood in for by Chromium; no desktop (DISPLAY), so headless pictures in $shown/."
  fi
}

# in_host HOST COMMAND...: COMMAND on that PC of the lab (on loopback there is only one PC).
in_host() {
  local host=$1
  shift
  if [ "$network" = lab ]; then lab_exec "$host" "$@"; else "$@"; fi
}

# server_up HOST ADDRESS VERSION: kestova-devserver on HOST until the demo ends, once the reception PC
# reaches it at ADDRESS (a new host's link takes a moment to come up). In the lab it listens on
# every address of its PC, so that it goes on answering when the PC's address changes.
declare -A server_pids
server_up() {
  local listen=0.0.0.0
  [ "$network" = lab ] || listen=127.0.0.1
  # Exec'd, so that its pid is the server's own (server_down ends it).
  (
    [ "$network" = lab ] && exec ip netns exec "$(lab_ns "$1")" "$devserver" --listen "$listen:$port" \
      --version "$3" --tag "$3+demo"
    exec "$devserver" --listen "$listen:$port" --version "$3" --tag "$3+demo"
  ) >> "$demo/scratch/$1-server.log" 2>&1 &
  server_pids[$1]=$!
  if [ "$network" = lab ]; then lab_wait_port pc "$2" "$port"; else wait_port "$2" "$port"; fi && return 0
  echo "demo: kestova-devserver on $1 does not answer at $2: $(cat "$demo/scratch/$1-server.log")" >&2
  return 1
}

server_down() {  # server_down HOST: the server of HOST stops, as its PC is switched off
  kill "${server_pids[$1]}" && wait "${server_pids[$1]}" 2>/dev/null || true
}

# server_up_after_screen NAME HOST ADDRESS VERSION: in the background, HOST's server starts 10 s
# after the connection screen of start NAME was photographed waiting for it.
server_up_after_screen() {
  (
    poll 300 0.1 test -f "$demo/$1-screen.png" || exit 0
    sleep 10
    echo "(the server PC $2 has finished starting: its server answers at $3:$port)"
    server_up "$2" "$3" "$4" >/dev/null
  ) &
}

step() {  # step TITLE
  steps=$((steps + 1))
  echo
  echo "━━ $steps. $1"
}

said() { echo "→ $1"; }

# launch NAME ARG...: the launcher on the reception PC with these arguments and a run report; its
# windows are named NAME. Prints what the start left.
launch() {
  local name=$1 program=kestova
  shift
  KESTOVA_DEMO_SHOT=$demo/$name
  KESTOVA_DEMO_PICK=${pick:-}
  log_before=$(log_lines | wc -l)
  rm -f "$report"
  [ "$windows" = 1 ] && program="wine kestova.exe"
  echo "\$ $program${*:+ $*} --report $shown/report.json"
  local run_start
  run_start=$(date +%s%N)
  # In the background, so that an interruption is handled at once (Wine's programs don't end on
  # Ctrl-C) and a start that hangs ends the demo; the clean-up ends whatever is left.
  if [ "$windows" = 1 ]; then
    progress_watch_begin "$name"
    windows_launch "$@" --report "$(native_path "$report")" &
  else
    in_host pc "$bin/kestova" "$@" --report "$report" &
  fi
  local launcher=$!
  poll "$LAUNCH_LIMIT_TENTHS" 0.1 ended "$launcher" ||
    fail "the launcher did not end within $((LAUNCH_LIMIT_TENTHS / 10)) s"
  code=0
  wait "$launcher" || code=$?
  launch_ended=$(date +%s%N)
  [ "$windows" = 0 ] || progress_watch_end "$name"
  echo "exit code $code after $(seconds_since "$run_start") s"
  echo "run report:"
  if [ -f "$report" ]; then tr -d '\r' < "$report" | sed 's/^/  /; $a\'; else echo "  (none)"; fi
  echo "new lines of client.log:"
  new_log_lines | sed 's/^/  /'
  echo "client.json:"
  if [ -f "$home/client.json" ]; then sed 's/^/  /' "$home/client.json"; echo; else echo "  (none)"; fi
}

log_lines() { [ ! -f "$home/client.log" ] || tr -d '\r' < "$home/client.log"; }
new_log_lines() { log_lines | tail -n +$((log_before + 1)); }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e9 }'; }
seconds_since() { seconds_between "$1" "$(date +%s%N)"; }

# The scan's log line of the latest start, in words.
scan_summary() {
  local line
  line=$(new_log_lines | sed -n 's/^.\{20\}훑기 \([0-9]*\)곳 · 열린 포트 \([0-9]*\) · 케스토바 \([0-9]*\) · \([0-9.]*\)초$/\1 \2 \3 \4/p')
  read -r hosts open servers seconds <<< "$line"
  echo "$(count "$hosts" host) probed, $open with port $port open, $(count "$servers" "Kestova server"), $seconds s"
}
count() { if [ "$1" = 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi; }

member() {  # member FILE KEY...: a member of a JSON file, nested keys in turn; text as it is
  python3 - "$@" <<'EOF'
import json, sys
value = json.load(open(sys.argv[1], encoding="utf-8"))
for key in sys.argv[2:]:
    value = value.get(key, "") if isinstance(value, dict) else ""
print(value if isinstance(value, str) else json.dumps(value))
EOF
}

expect_saved_file() {
  [ "$(member "$home/client.json" server)" = "$1" ] || fail "client.json does not hold $1"
}

expect_start() {  # expect_start MODE SERVER: the start opened SERVER in that mode, and SERVER is saved
  [ "$code" = 0 ] || fail "exit code $code"
  [ "$(member "$report" mode)" = "$1" ] || fail "mode $(member "$report" mode), not $1"
  [ "$(member "$report" url)" = "http://$2/web/" ] || fail "url $(member "$report" url)"
  expect_saved_file "$2"
}

expect_choice() {  # expect_choice SERVER: the connection screen ended with SERVER chosen and saved
  [ "$code" = 0 ] || fail "exit code $code"
  [ "$(member "$report" mode)" = page ] || fail "mode $(member "$report" mode), not page"
  [ "$(member "$report" result server)" = "$1" ] || fail "the screen's result is not $1"
  expect_saved_file "$1"
}

no_scan() { ! new_log_lines | grep -q ' 훑기 ' || fail "the start scanned"; }

# wait_picture FILE: the picture a window left, once it is there.
wait_picture() {
  poll 200 0.1 test -f "$1" || fail "no picture $1 (see $shown/scratch/)"
}

app_window() {  # app_window NAME: the app window of the latest start
  wait_picture "$demo/$1.png"
  echo "app window: $(cat "$demo/scratch/$1.url") — picture $shown/$1.png$on_desktop"
}

screen_windows() {  # screen_windows NAME: the connection screen of the latest start and the page after it
  wait_picture "$demo/$1-screen.png"
  wait_picture "$demo/$1.png"
  echo "connection screen: picture $shown/$1-screen.png$on_desktop"
  echo "the page's window after the click: http://$pick/web/ — picture $shown/$1.png$on_desktop"
  # The screen's picture is taken just before the click.
  echo "the launcher ended $(seconds_between "$(date -r "$demo/$1-screen.png" +%s%N)" "$launch_ended") s after the click"
}

waiting_windows() {  # waiting_windows NAME SERVER: the waiting screen and the app window it opened
  wait_picture "$demo/$1-screen.png"
  wait_picture "$demo/$1.png"
  echo "connection screen, waiting: picture $shown/$1-screen.png$on_desktop"
  echo "the window it went on to by itself: http://$2/web/ — picture $shown/$1.png$on_desktop"
  echo "the launcher ended $(seconds_between "$(date -r "$demo/$1-screen.png" +%s%N)" "$launch_ended") s after the picture of the waiting screen"
}

demo_end() {
  echo
  echo "demo: the story took $(seconds_since "$started") s; pictures in $shown/, the servers' logs in $shown/scratch/."
}

# Whatever the demo started, also after a failure or an interruption (at_exit: a second
# interruption does not cut the clean-up short).
demo_cleanup() {
  disown -a   # their ends are expected: no word from the shell about them
  if [ "$network" = lab ]; then
    # The prefix copy goes after the lab, which has ended its programs and wineserver by then
    # (the lab's own at_exit finds nothing left).
    lab_destroy
    [ "$windows" = 0 ] || wine_lab_end pc
  else
    [ "$windows" = 0 ] || wine_server_stop
    sweep_namespace
  fi
}

# On loopback the namespace may be the caller's own (a container with loopback alone), so only the
# processes that carry this run's mark in their environment are ended: the demo's and whatever they
# started, also those that left their parent, such as a browser.
sweep_namespace() {
  local ns pid
  ns=$(readlink /proc/self/ns/net)
  for pid in $(ls /proc | grep -x '[0-9]*'); do
    [ "$pid" != $$ ] && [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$ns" ] &&
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "KESTOVA_DEMO_RUN=$KESTOVA_DEMO_RUN" &&
      kill -9 "$pid" 2>/dev/null
  done
  return 0
}

# The reception PC's Wine, for kestova.exe: a prefix of its own, a copy of the template, with its
# wineserver inside the PC's namespace.
demo_pc_ready() {
  [ "$windows" = 1 ] || return 0
  if [ ! -f "$wine_template_dir/system.reg" ]; then
    echo "demo: making the Wine prefix template, once ($(realpath --relative-base=. "$wine_template_dir"))"
    rm -rf "$wine_template_dir.new"
    wine_template "$wine_template_dir.new"
    mv "$wine_template_dir.new" "$wine_template_dir"
  fi
  if [ "$network" = lab ]; then
    at_exit "wine_lab_sweep $(printf %q "$demo")"
    wine_lab_prefix pc "$wine_template_dir" "$demo/scratch/wine-pc"
  else
    export WINEPREFIX=$demo/scratch/wine-prefix
    cp -a "$wine_template_dir" "$WINEPREFIX"
    wine_server_start
  fi
  progress_display_up
}

windows_launch() {
  if [ "$network" = lab ]; then
    wine_lab_exec pc ${wine_display:+DISPLAY=$wine_display} "$exe" "$@"
  else
    DISPLAY=${wine_display:-} "$WINE" "$exe" "$@"
  fi
}

# kestova.exe's own window, the search's progress, goes to a virtual display of the demo's own
# (never to the desktop), where watch-window photographs it once its bar is halfway.
wine_display=
progress_display_up() {
  command -v Xvfb >/dev/null || { echo "demo: no Xvfb, so no picture of the search's window"; return 0; }
  in_host pc Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 -fbdir "$demo/scratch" \
    3>"$demo/scratch/display" >"$demo/scratch/xvfb.log" 2>&1 &
  poll 100 0.05 test -s "$demo/scratch/display" || fail "the virtual display did not start"
  wine_display=:$(head -n1 "$demo/scratch/display")
  echo "demo: kestova.exe's search window goes to a virtual display ($wine_display), photographed into $shown/."
  if [ "$network" = lab ]; then wine_hangul_font wine_lab_exec pc; else wine_hangul_font; fi
}
progress_watch_begin() {  # progress_watch_begin NAME
  [ -n "$wine_display" ] || return 0
  rm -f "$demo/scratch/stop"
  local at=$demo/scratch
  windows_launch_tool "$windows_build/tests/wine/tools/watch-window.exe" "$(winpath "$at/$1-progress.watch")" \
    60000 "$(winpath "$at/stop")" "$(winpath "$at/none")" "$(winpath "$at/Xvfb_screen0")" \
    "$(winpath "$at/$1-progress.xwd")" &
  watcher=$!
  poll 100 0.05 test -s "$at/$1-progress.watch" || true
}
progress_watch_end() {  # progress_watch_end NAME: the picture, when the window was up halfway
  [ -n "$wine_display" ] || return 0
  touch "$demo/scratch/stop"
  wait "$watcher" || true
  local rect
  rect=$(grep -B1 ' shot=1' "$demo/scratch/$1-progress.watch" | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p' | head -n1 || true)
  [ -n "$rect" ] || return 0
  python3 "$root/tests/support/xwd_to_png.py" "$demo/scratch/$1-progress.xwd" "$demo/$1-progress.png" "$rect" 24
}
progress_window() {  # progress_window NAME: the search's window of the latest start, photographed
  [ -n "$wine_display" ] || return 0
  [ -f "$demo/$1-progress.png" ] || fail "no picture of the search's window ($shown/scratch/$1-progress.watch)"
  local texts
  texts=$(grep -B1 ' shot=1' "$demo/scratch/$1-progress.watch" | sed -n 's/.* texts=\(.*\) bar=.*/\1/p' | head -n1)
  echo "search window: ${texts} — picture $shown/$1-progress.png"
}
windows_launch_tool() {
  if [ "$network" = lab ]; then
    wine_lab_exec pc DISPLAY="$wine_display" "$@"
  else
    DISPLAY=$wine_display "$WINE" "$@"
  fi
}
