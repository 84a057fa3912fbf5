#!/usr/bin/env bash
# Installs a built bundle or a release archive into an install root, in the one layout the
# updater can switch, and makes the desktop's entry start the root's current release:
#   <root>/current -> versions/<version>-<build>
#   <root>/versions/<version>-<build>/Vesk.app
#   $XDG_DATA_HOME/applications/vesk.desktop   Exec=<root>/current/Vesk.app/Contents/MacOS/VeskShellApp
#                                               (through env where the root's path holds a %)
# A release already installed under that name is left as it is; "current" is switched to it.
set -euo pipefail

usage="usage: install-release.sh <Vesk.app | Vesk-<version>.tar.gz> <install root>"
source="${1:?$usage}"
root="${2:?$usage}"
scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The desktop's entry names the root in UTF-8, on one line: a root it cannot name is refused
# before anything is installed.
absolute="$root"
[[ "$absolute" == /* ]] || absolute="$PWD/$absolute"
if [[ "$absolute" == *$'\n'* ]] || ! iconv -f UTF-8 -t UTF-8 <<<"$absolute" >/dev/null 2>&1; then
  echo "install-release.sh: the desktop's entry cannot name an install root with a line break or bytes that are not UTF-8: $root" >&2
  exit 1
fi

mkdir -p "$root/versions"
chmod 0755 "$root" "$root/versions"
root="$(cd "$root" && pwd)"
# Beside the versions, on the same file system, so that every move is a rename.
staging="$(mktemp -d "$root/.install-XXXXXX")"
trap 'rm -rf "$staging"' EXIT

if [ -d "$source" ]; then
  # The bundle's contents, also when the name given is a link to it.
  mkdir "$staging/Vesk.app"
  cp -a "$source/." "$staging/Vesk.app/"
else
  tar -xzf "$source" -C "$staging" --no-same-owner
fi
bundle="$staging/Vesk.app"
# An archive's Vesk.app must be the bundle itself: a link would install whatever it names.
if [ -L "$bundle" ] || [ ! -d "$bundle" ] || [ ! -x "$bundle/Contents/MacOS/VeskShellApp" ]; then
  echo "install-release.sh: $source holds no Vesk.app" >&2
  exit 1
fi
"$scripts/set-bundle-modes.sh" "$bundle"

# One <key> and its <string>, on one line or two, as the build writes them.
info() { # key
  tr -d '\n\t' <"$bundle/Contents/Info.plist" | sed -n "s:.*<key>$1</key> *<string>\([^<]*\)</string>.*:\1:p"
}
name="$(info CFBundleShortVersionString)-$(info CFBundleVersion)"
if ! [[ "$name" =~ ^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$ ]]; then
  echo "install-release.sh: the bundle's version and build make no plain folder name: $name" >&2
  exit 1
fi

if [ ! -e "$root/versions/$name" ]; then
  # A bundle holds no secret: readable by all, as an installed program is.
  mkdir -m 0755 "$staging/$name"
  mv "$bundle" "$staging/$name/Vesk.app"
  mv -T "$staging/$name" "$root/versions/$name"
fi
ln -s "versions/$name" "$staging/current"
mv -T "$staging/current" "$root/current"

# The desktop's entry names the root's current release, never this copy, so that links opened
# from the desktop start whatever release the updater made current. Exec quotes the path only
# when the desktop-entry rules ask (a reserved character in it): inside the quotes a backslash,
# double quote, backquote or dollar sign takes a backslash, and every backslash is doubled.
exec_path="$root/current/Vesk.app/Contents/MacOS/VeskShellApp"
if printf '%s' "$exec_path" | grep -q '[][ 	"'"'"'\\><~|&;$*?#()`]'; then
  exec_path="\"$(printf '%s' "$exec_path" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')\""
fi
# A percent sign starts a field code; a literal one is written twice. GLib looks for the program
# before it expands field codes, and refuses an entry whose program it cannot find as written,
# so such a path is handed to env, which it finds.
if [[ "$exec_path" == *%* ]]; then
  exec_path="env ${exec_path//%/%%}"
fi
entry="$staging/vesk.desktop"
while IFS= read -r line; do
  case "$line" in
    Exec=*) printf 'Exec=%s %%U\n' "$exec_path" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$root/current/Vesk.app/Contents/Resources/vesk.desktop" >"$entry"
"$scripts/install-desktop-entry.sh" "$entry"
echo "Installed Vesk $name in $root; start it with $root/current/Vesk.app/Contents/MacOS/VeskShellApp"
