#!/usr/bin/env bash
# await-window.sh TITLE_PATTERN COMMAND [ARGUMENT...]
# Starts the command on the X display in DISPLAY and waits until the process shows a visible
# window whose title matches the pattern (an extended regular expression) while it still runs:
# then the program has reached its event loop. Ends the program and answers 0; answers 1 when the
# program ends first or no such window appears within KZ4_WINDOW_DEADLINE seconds (default 60),
# listing the windows the program did show.
set -uo pipefail
pattern=$1
shift
deadline=$(( $(date +%s) + ${KZ4_WINDOW_DEADLINE:-60} ))
"$@" &
pid=$!
status=1
while :; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "await-window: $1 ended (status $?) before showing a window titled /$pattern/" >&2
    exit 1
  fi
  if xdotool search --all --onlyvisible --pid "$pid" --name "$pattern" >/dev/null 2>&1; then
    # Shown, and the process is still there once its window is up.
    if kill -0 "$pid" 2>/dev/null; then
      echo "await-window: $1 shows its window"
      status=0
    fi
    break
  fi
  if [ "$(date +%s)" -ge "$deadline" ]; then
    echo "await-window: no window titled /$pattern/ from $1; its windows:" >&2
    for window in $(xdotool search --all --onlyvisible --pid "$pid" --name '.*' 2>/dev/null); do
      echo "  $(xdotool getwindowname "$window")" >&2
    done
    break
  fi
  # The window is asked for again shortly: the wait ends on the state, not on the time.
  sleep 0.2
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
