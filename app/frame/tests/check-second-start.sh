#!/usr/bin/env bash
# check-second-start.sh PROGRAM WAIT_UNTIL_SCRIPT
# Run under xvfb-run. The program started twice on one file opens one main window: the second
# start says in a box of its own that the file is open already, the first window comes to the
# top (above a window opened on another file since), and the second start ends once the box is
# closed. The same file started for verification, and another file, open windows of their own.
# Every wait is for a state, with the tests' deadline of a minute.
set -uo pipefail
program=$1
. "$2"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/runtime" "$work/Dokumenty"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/data" \
  XDG_CONFIG_HOME="$work/home/config" QT_QPA_PLATFORM=xcb
printf '%%PDF-1.4 umowa\n' >"$work/Dokumenty/umowa nr 5.pdf"
printf '%%PDF-1.4 aneks\n' >"$work/Dokumenty/aneks.pdf"
fail=0

windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null; }
window_of() { windows_of "$1" | head -1; }
has_window() { [ -n "$(window_of "$1")" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# Whether the first window lies above the second in the stacking order (xwininfo lists the
# root's children from the top down).
above() {
  local order
  order=$(xwininfo -root -children | awk '/^ +0x/ {print $1}' | while read -r id; do printf '%d\n' "$id"; done)
  local lower upper
  lower=$(grep -nx "$2" <<<"$order" | cut -d: -f1)
  upper=$(grep -nx "$1" <<<"$order" | cut -d: -f1)
  [ -n "$lower" ] && [ -n "$upper" ] && [ "$upper" -lt "$lower" ]
}
# start FILE MODE: the program in the background on the file; its pid in $started.
start() {
  "$program" "$1" "$2" 2>"$work/errors-${#pids[@]}" &
  started=$!
  pids+=("$started")
}

start "$work/Dokumenty/umowa nr 5.pdf" 2
first=$started
wait_until has_window "$first" || { echo "no window of the first start"; exit 1; }
start "$work/Dokumenty/aneks.pdf" 2
other=$started
wait_until has_window "$other" || { echo "no window of the start on another file"; exit 1; }
first_window=$(window_of "$first")
other_window=$(window_of "$other")
wait_until above "$other_window" "$first_window" || { echo "the other file's window is not on top"; exit 1; }

# The same file again, named another way and with another document kind: a box, no window.
(cd "$work/Dokumenty" && exec "$program" "./umowa nr 5.pdf" 3 2>"$work/errors-again") &
again=$!
pids+=("$again")
if ! wait_until has_window "$again"; then
  echo "the second start showed nothing: $(cat "$work/errors-again")"
  exit 1
fi
box=$(window_of "$again")
height() { xwininfo -id "$1" | awk '/^ +Height:/ {print $2}'; }
if [ "$(windows_of "$again" | wc -l)" -ne 1 ] || [ "$(xdotool getwindowname "$box")" != "Korvandel" ] ||
   [ $(( $(height "$box") * 2 )) -ge "$(height "$first_window")" ]; then
  echo "the second start showed another window than a box: $(windows_of "$again" | xargs -r -n1 xwininfo -id)"
  fail=1
fi
if ! grep -q "already open in a Korvandel window" "$work/errors-again"; then
  echo "the second start did not say why: $(cat "$work/errors-again")"
  fail=1
fi
if ! wait_until above "$first_window" "$other_window"; then
  echo "the first window did not come to the top"
  fail=1
fi
xdotool windowfocus --sync "$box" key --window "$box" space
if ! wait_until ended "$again"; then
  echo "the second start did not end once its box was closed"
  exit 1
fi
wait "$again"
status=$?
if [ "$status" -ne 0 ]; then
  echo "the second start ended with status $status"
  fail=1
fi

# Verifying the same file is another task: a window of its own.
start "$work/Dokumenty/umowa nr 5.pdf" 6
verifying=$started
if ! wait_until has_window "$verifying"; then
  echo "verifying the file opened no window: $(cat "$work/errors-$((${#pids[@]} - 1))")"
  fail=1
fi
for pid in "$first" "$other"; do
  if ended "$pid"; then
    echo "a first window ended"
    fail=1
  fi
done
exit $fail
