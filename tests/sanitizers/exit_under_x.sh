#!/usr/bin/env bash
# The program under a real X server (Qt's xcb platform, as a user starts it) ended by File, Exit
# and the answer Yes: it must end with status 0 and without a sanitizer report. In the sanitizer
# build LeakSanitizer reports leaks at exit and turns the status into 1, so the libraries that
# xcb brings in (D-Bus, fontconfig) must be passed over by tests/sanitizers/lsan.supp and our own
# code must leak nothing. Skipped (77) without Xvfb and xdotool.
#   exit_under_x.sh <MirvoCalc>
set -uo pipefail
program=$1
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the descriptor given.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

mkdir -m 700 "$work/runtime"
(cd "$work" && QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" exec "$program") >"$work/program.log" 2>&1 &
app_pid=$!

# The main window, then File, Exit until the question "Exit program ?" (title "Closing") shows:
# the start-up animation may hold the keys back for a while.
main=
for _ in $(seq 300); do
  main=$(xdotool search --onlyvisible --name '^MirvoCalc$' 2>/dev/null | head -n 1)
  [ -n "$main" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.2
done
[ -n "$main" ] || { echo "the main window did not appear"; cat "$work/program.log"; exit 1; }
closing=
for _ in $(seq 60); do
  xdotool windowfocus --sync "$main" key alt+f 2>/dev/null
  sleep 0.3
  xdotool key e
  sleep 0.7
  closing=$(xdotool search --onlyvisible --name '^Closing$' 2>/dev/null | head -n 1)
  [ -n "$closing" ] && break
done
[ -n "$closing" ] || { echo "File, Exit did not ask \"Exit program ?\""; cat "$work/program.log"; exit 1; }
xdotool windowfocus --sync "$closing" key Return  # Yes, the default button

wait "$app_pid"
status=$?
app_pid=
cat "$work/program.log"
if [ "$status" -ne 0 ]; then
  echo "MirvoCalc ended with status $status after File, Exit, Yes"
  exit 1
fi
if grep -q 'Sanitizer' "$work/program.log"; then
  echo "a sanitizer reported at the normal end"
  exit 1
fi
echo "MirvoCalc ended normally under X"
