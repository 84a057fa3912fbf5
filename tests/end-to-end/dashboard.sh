#!/usr/bin/env bash
# The dashboard end to end: the bundle's application over the simulated runtime, seeded as
# signed in with setup complete, in temporary folders. Waits for the window, then checks its
# title on Home, on Permissions and Memories reached by their shortcuts and on Telegram
# reached by a click on its sidebar row, saving a picture of each.
# Usage: dashboard.sh <VeskShellApp> <simulated runtime manifest> <picture folder> [report]
# The report, when named, is a GoogleTest-style JSON count that the suite's summary reads.
# Needs an X display, xdotool and ImageMagick's import; from the repository, for example:
#   scripts/test-session.sh tests/end-to-end/dashboard.sh build/Vesk.app/Contents/MacOS/VeskShellApp \
#     build/Vesk.app/Contents/Resources/vesk-runtime/manifest.json build/ui-screenshots
set -euo pipefail

app="$1"
manifest="$2"
pictures="$3"
report="${4:-}"
daemon="$(dirname "$manifest")/bin/vesk-daemon"
mkdir -p "$pictures"

scratch="$(mktemp -d)"
app_pid=""
cleanup() {
  local status=$?
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  # Stop an assistant the application may have started, so nothing outlives the test.
  "$daemon" bootstrap stop >/dev/null 2>&1 || true
  rm -rf "$scratch"
  if [ -n "$report" ]; then
    mkdir -p "$(dirname "$report")"
    printf '{\n  "tests": 1,\n  "failures": %d,\n  "errors": 0\n}\n' "$((status != 0))" >"$report"
  fi
}
trap cleanup EXIT

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" VESK_APP_SUPPORT_DIR="$scratch/support" VESK_DATA_DIR="$scratch/support/data" \
  VESK_RUNTIME_SIM_SUPPORT_DIR="$scratch/runtime" VESK_RUNTIME_MANIFEST="$manifest" VESK_SHELL_ALLOW_ENV_OVERRIDE=1
mkdir -p -m 700 "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$VESK_APP_SUPPORT_DIR" \
  "$VESK_RUNTIME_SIM_SUPPORT_DIR"

fail() {
  echo "dashboard end to end: $*" >&2
  exit 1
}

# Signed in (a sign-in token is stored), a bot token saved, setup completed, two memories.
echo '{"VESK_AUTH_TOKEN":"e2e-token","TELEGRAM_BOT_TOKEN":"123456:e2e"}' | "$daemon" settings set-secrets --stdin >/dev/null
"$daemon" bootstrap complete-onboarding >/dev/null
echo '{"text":"Call me Kai."}' | "$daemon" bootstrap memory-create --stdin >/dev/null
echo '{"text":"I prefer oat milk."}' | "$daemon" bootstrap memory-create --stdin >/dev/null

"$app" >"$scratch/app.log" 2>&1 &
app_pid=$!

# The window's title is the section's on the dashboard.
window=""
for _ in $(seq 1 300); do
  window="$(xdotool search --onlyvisible --name '^Home$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$scratch/app.log" >&2; fail "the application ended before its window showed"; }
  sleep 0.1
done
[ -n "$window" ] || { cat "$scratch/app.log" >&2; fail "no window titled Home within 30 s"; }

expect_title() {
  local title
  for _ in $(seq 1 100); do
    title="$(xdotool getwindowname "$window")"
    [ "$title" = "$1" ] && return 0
    sleep 0.1
  done
  fail "window title is \"$title\", expected \"$1\""
}

picture() {
  # Let the section's fade finish before the picture.
  sleep 0.5
  import -window "$window" "$pictures/$1.png"
}

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
expect_title Home
picture end-to-end-home

xdotool key --window "$window" --clearmodifiers ctrl+shift+p
expect_title Permissions
picture end-to-end-permissions

# The Telegram row is the sidebar's third; find it from the window's own layout.
read -r width height < <(xdotool getwindowgeometry "$window" | awk '/Geometry/ { split($2, s, "x"); print s[1], s[2] }')
[ "$width" -gt 0 ] && [ "$height" -gt 0 ] || fail "no window geometry"
clicked=""
for y in $(seq 100 4 220); do
  xdotool mousemove --window "$window" 60 "$y" click 1
  sleep 0.2
  if [ "$(xdotool getwindowname "$window")" = "Telegram" ]; then
    clicked=1
    break
  fi
done
[ -n "$clicked" ] || fail "no click on the sidebar reached Telegram"
expect_title Telegram
picture end-to-end-telegram

xdotool key --window "$window" --clearmodifiers ctrl+shift+m
expect_title Memories
picture end-to-end-memories

echo "dashboard end to end: Home, Permissions, Telegram and Memories shown"
