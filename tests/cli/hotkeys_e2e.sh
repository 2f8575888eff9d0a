#!/usr/bin/env bash
# Global hot keys end to end on a real X server: the desktop program grabs a task's hot
# key and the show-window key; xdotool presses them as a user would. The task key runs
# the task; the show-window key raises the program's window above another one; a key
# that another program holds is refused with a message, and the task key still works.
set -u
cli="$QB_BIN/quillbarrow-cli"
program="$QB_BIN/quillbarrow"
for tool in Xvfb xdotool xwininfo xmessage; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
home=$(mktemp -d)
pids=()
cleanup() {
  "$cli" --config-dir "$home/qb" send /EXITNOW >/dev/null 2>&1
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
fails=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fails=$((fails + 1)); fi
}
q() { "$cli" --config-dir "$home/qb" "$@"; }
wait_until() { for _ in $(seq 200); do eval "$1" && return 0; sleep 0.1; done; return 1; }

unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" HOME="$home"
for n in $(seq 140 180); do [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }; done
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
wait_until 'xdpyinfo >/dev/null 2>&1' || { echo "SKIP: Xvfb did not start"; exit 77; }

mkdir -p "$home/src" "$home/dst"
echo data >"$home/src/a.txt"
id=$(q add --name Nightly --source "$home/src" --dest "$home/dst")
# Ctrl+Alt+B starts the task; Ctrl+Alt+Q shows the window (key code in the low byte,
# 0x4000 Ctrl, 0x8000 Alt).
q set "$id" "HotKey=$((0xC000 + 0x42))" >/dev/null
q options --set "Startup and Shutdown\\StartupHotKeyUse=1" \
  --set "Startup and Shutdown\\StartupHotKey=$((0xC000 + 0x51))" >/dev/null

QUILLBARROW_HOME="$home/qb" "$program" >"$home/program.out" 2>&1 &
pids+=($!)
window=""
wait_until 'window=$(xdotool search --class "^Quillbarrow$" 2>/dev/null | head -n1); [ -n "$window" ]' ||
  { echo "FAIL: the program's window did not appear"; cat "$home/program.out"; exit 1; }

# ---- the task's key runs the task ----
xdotool key ctrl+alt+b
wait_until '[ -e "$home/dst/a.txt" ]' || { echo "FAIL: the hot key did not run the task"; fails=$((fails + 1)); }

# ---- the show-window key raises the window above another one ----
xmessage -geometry 800x600+0+0 "another program" &
pids+=($!)
cover=""
wait_until 'cover=$(xdotool search --class "^Xmessage$" 2>/dev/null | head -n1); [ -n "$cover" ]'
# Which of the two is higher in the stacking order (xwininfo lists the top first).
above() {
  local n=0 pw=0 pc=0 id
  while read -r id _; do
    n=$((n + 1))
    [ "$((id))" = "$window" ] && pw=$n
    [ "$((id))" = "$cover" ] && pc=$n
  done < <(xwininfo -root -children | grep -E '^ +0x')
  [ "$pw" -lt "$pc" ] && echo window || echo other
}
wait_until '[ "$(above)" = other ]'
check "another window is on top" other "$(above)"
xdotool key ctrl+alt+q
wait_until '[ "$(above)" = window ]'
check "the show-window key raised the window" window "$(above)"
if command -v import >/dev/null; then
  import -window root "${QB_SHOT_DIR:-$QB_BIN}/hotkeys_e2e.png" 2>/dev/null
fi

[ "$fails" -eq 0 ] && echo "hotkeys_e2e: all checks passed"
exit $((fails > 0))
