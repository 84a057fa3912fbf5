#!/usr/bin/env bash
# Makes the built application the desktop's handler of its links: copies the bundle's desktop
# entry into $XDG_DATA_HOME/applications and names it the default for both link schemes.
# Running it again changes nothing that is already in place.
set -euo pipefail

entry="${1:?usage: install-desktop-entry.sh <bundle>/Contents/Resources/vesk.desktop}"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
if ! cmp -s "$entry" "$applications/vesk.desktop"; then
  cp "$entry" "$applications/vesk.desktop"
  if command -v update-desktop-database >/dev/null; then
    update-desktop-database "$applications" 2>/dev/null || true
  fi
fi
for scheme in x-scheme-handler/vesk x-scheme-handler/x-apple.systempreferences; do
  if [ "$(xdg-mime query default "$scheme" 2>/dev/null)" != "vesk.desktop" ]; then
    xdg-mime default vesk.desktop "$scheme"
  fi
done
