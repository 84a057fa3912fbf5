#!/usr/bin/env bash
# Runs a command the way the tests need the desktop: a private X server, a private session
# bus, and an unlocked Secret Service keyring that lives in a temporary folder.
set -euo pipefail

if [ -z "${VESK_TEST_SESSION:-}" ]; then
  export VESK_TEST_SESSION=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

scratch="$(mktemp -d)"
bus_pid=""
trap 'kill "${GNOME_KEYRING_PID:-}" $bus_pid 2>/dev/null || true; rm -rf "$scratch"' EXIT
chmod 700 "$scratch"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"

# The bus is started here rather than by dbus-run-session so that its notices (in a container
# it cannot raise its file limit) go to a log instead of into the middle of the tests' output.
{ read -r DBUS_SESSION_BUS_ADDRESS; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 \
  --print-pid=1 2>>"$scratch/bus.log")
export DBUS_SESSION_BUS_ADDRESS

# The first call creates and unlocks the login keyring from the password on stdin; the
# second registers the secrets component on the session bus.
eval "$(printf 'vesk-test' | gnome-keyring-daemon --unlock --components=secrets 2>>"$scratch/bus.log")"
eval "$(gnome-keyring-daemon --start --components=secrets 2>>"$scratch/bus.log")"
export GNOME_KEYRING_CONTROL GNOME_KEYRING_PID

# Services the bus starts on demand get the runtime folder too; asking for the accessibility
# bus's address starts it, so programs under test expose their accessibility trees.
dbus-update-activation-environment XDG_RUNTIME_DIR
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null

"$@"
