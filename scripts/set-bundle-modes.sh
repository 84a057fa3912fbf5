#!/usr/bin/env bash
# Gives every entry of a bundle the mode of an installed program, whatever the umask it was
# made under or the checkout it came from (0664 files where each user has a private group):
# folders and programs 0755, everything else 0644. Our own trust checks refuse a runtime or an
# Info.plist that others may change. Links are left as they are, never followed.
set -euo pipefail

folder="${1:?usage: set-bundle-modes.sh <folder>}"
find "$folder" \( -type d -o -type f -perm /111 \) -exec chmod 0755 {} +
find "$folder" -type f ! -perm /111 -exec chmod 0644 {} +
