#!/bin/sh
# Runs a test program in a session bus of its own with a secret service (gnome-keyring) on it,
# its keyring unlocked, all under a temporary HOME. Exit 77 (skipped) when the tools are missing.
set -eu
if [ "${KZ4_KEYRING_SESSION:-}" != 1 ]; then
  for tool in dbus-run-session gnome-keyring-daemon gdbus; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed" >&2
      exit 77
    fi
  done
  KZ4_KEYRING_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d)
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf 'keyring-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
. "$(dirname "$0")/../../../tests/support/wait-until.sh"
gdbus wait --session --timeout "$KZ4_WAIT_DEADLINE_SECONDS" org.freedesktop.secrets
"$@"
