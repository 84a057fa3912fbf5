#!/usr/bin/env bash
# Dependencies point one way. Reads every project include and fails, naming file and line,
# where a folder reaches one that it may not: a lower layer reaching a higher one, the library
# reaching a program, tools or tests, or the library reaching Qt Widgets.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# What each folder of the library may include besides itself. The runtime records name the
# capability kinds because the runtime's readiness report lists permissions by kind.
declare -A allowed=(
  [base]=""
  [system]="base"
  [capability]="base"
  [runtime/records]="base capability"
  [platform]="base system capability"
  [runtime]="base system runtime/records"
  [auth]="base system platform capability runtime runtime/records"
  [update]="base system platform capability runtime runtime/records"
  [operations]="base system platform capability"
  [broker]="base system platform capability"
  [pdf]="base capability operations"
  [media]="base capability operations"
)

widgets_dir="$(find /usr/include -maxdepth 3 -type d -name QtWidgets -path '*qt6*' | head -n 1)"
declare -A widget_headers=()
if [ -n "$widgets_dir" ]; then
  for header in "$widgets_dir"/*; do widget_headers["$(basename "$header")"]=1; done
fi

folder_of() { # path inside VeskShellCore/ -> its layer folder
  case "$1" in
    runtime/records/*) echo "runtime/records" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

failures=0
fail() { echo "$1: $2" >&2; failures=$((failures + 1)); }

while IFS= read -r file; do
  here="${file#VeskShellCore/}"
  layer="$(folder_of "$here")"
  if [ -z "$layer" ] || [ -z "${allowed[$layer]+set}" ]; then
    fail "$file:1" "lies in no known folder of VeskShellCore"
    continue
  fi
  while IFS= read -r hit; do
    line="${hit%%:*}"
    text="${hit#*:}"
    if [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target="${BASH_REMATCH[1]}"
      case "$target" in
        VeskShellCore/*)
          target_layer="$(folder_of "${target#VeskShellCore/}")"
          if [ "$target_layer" != "$layer" ] && [[ " ${allowed[$layer]} " != *" $target_layer "* ]]; then
            fail "$file:$line" "$layer/ may not include $target"
          fi
          ;;
        */*) fail "$file:$line" "VeskShellCore may not include $target" ;;
        *) [ "$(dirname "$file")/$target" = "${file%.cpp}.h" ] ||
             fail "$file:$line" "include \"$target\" is not written from the repository root" ;;
      esac
    elif [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      target="${BASH_REMATCH[1]}"
      if [[ "$target" == QtWidgets* ]] || [ -n "${widget_headers[$target]+set}" ]; then
        fail "$file:$line" "VeskShellCore may not include Qt Widgets ($target)"
      fi
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files -co --exclude-standard 'VeskShellCore/*.h' 'VeskShellCore/*.cpp')

# The programs and their tests may use the library; no program reaches into another.
while IFS= read -r hit; do
  file="${hit%%:*}"; rest="${hit#*:}"; line="${rest%%:*}"; text="${rest#*:}"
  [[ "$text" =~ \"([^\"]+)\" ]] || continue
  target="${BASH_REMATCH[1]}"
  case "$file:$target" in
    VeskShellApp/*:VeskCapabilityBroker/*|VeskCapabilityBroker/*:VeskShellApp/*|\
    VeskShellApp/*:tests/*|VeskShellApp/*:tools/*|VeskCapabilityBroker/*:tests/*|VeskCapabilityBroker/*:tools/*)
      fail "$file:$line" "may not include $target" ;;
  esac
done < <(git grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- 'VeskShellApp/*' 'VeskCapabilityBroker/*' || true)

if [ "$failures" -ne 0 ]; then
  echo "layer check: $failures include(s) break the layering; the table at the top says what each folder may include" >&2
  exit 1
fi
echo "layer check: passed"
