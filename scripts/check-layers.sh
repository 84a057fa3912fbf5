#!/usr/bin/env bash
# Dependencies point one way. Reads every project include and fails, naming file and line,
# where a folder reaches one that it may not: a lower layer reaching a higher one, the library
# reaching a program, tools or tests, a program reaching the other, tools or tests, or the
# library reaching Qt Widgets. Works on a git checkout and on a plain copy of the sources alike,
# and fails when it finds nothing to read rather than passing unread.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
cd "$root"

# What each folder of the library may include besides itself. The runtime records name the
# capability kinds because the runtime's readiness report lists permissions by kind.
# shellcheck disable=SC2034 # read by name, through tree_folders
declare -A core_folders=(
  [base]=""
  [system]="base"
  [capability]="base"
  [runtime/records]="base capability"
  [platform]="base system capability"
  [runtime]="base system runtime/records"
  [auth]="base system platform capability runtime runtime/records"
  [update]="base system platform capability runtime runtime/records"
  [commands]="base system platform capability operations"
  [operations]="base system platform capability"
  [broker]="base system platform capability"
  [pdf]="base capability operations"
  [media]="base capability operations"
)

# What each folder of the application may include besides itself: the update code and the
# view model's values at the bottom, the view model over them, the capability bridge and the
# views side by side above it (neither includes the other), and app/ on top, composing them.
# Among the views, the shared widgets know only the view model's values, the dashboard's
# sections the widgets, and the root pages both. The entry, main.cpp at the tree's root,
# counts as app/ (tree_root_folders).
# shellcheck disable=SC2034 # read by name, through tree_folders
declare -A app_folders=(
  [update]=""
  [viewmodel/values]=""
  [viewmodel]="update viewmodel/values"
  [bridge]="viewmodel"
  [ui/widgets]="viewmodel/values"
  [ui/sections]="update viewmodel viewmodel/values ui/widgets"
  [ui]="update viewmodel viewmodel/values ui/widgets ui/sections"
  [app]="update viewmodel viewmodel/values bridge ui ui/widgets ui/sections"
)

# The trees checked: the other trees each may include, and the table of its folders. A tree
# without a table may include any of its own folders; one with a table has every source file
# in one of the table's folders, or at its root when it names the folder its root counts as.
declare -A tree_includes=(
  [VeskShellCore]=""
  [VeskShellApp]="VeskShellCore"
  [VeskCapabilityBroker]="VeskShellCore"
)
declare -A tree_folders=(
  [VeskShellCore]=core_folders
  [VeskShellApp]=app_folders
)
declare -A tree_root_folders=(
  [VeskShellApp]=app
)
widget_free_trees="VeskShellCore"

widgets_dir="$(find /usr/include -maxdepth 3 -type d -name QtWidgets -path '*qt6*' | head -n 1)"
declare -A widget_headers=()
if [ -n "$widgets_dir" ]; then
  for header in "$widgets_dir"/*; do widget_headers["${header##*/}"]=1; done
fi

failures=0
fail() { echo "$1: $2" >&2; failures=$((failures + 1)); }

# The sources of a tree: git's list in a checkout (tracked and new, not ignored), else every
# source file under the folder.
list_sources() { # tree
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    git ls-files -co --exclude-standard -- "$1/*.h" "$1/*.cpp"
  elif [ -d "$1" ]; then
    find "$1" -type f \( -name '*.h' -o -name '*.cpp' \) | sort
  fi
}

# Sets `folder` to the deepest folder of the tree's table that holds the path (inside the
# tree), or to "" when none does. Runs in this shell: a subshell per include makes the check
# slow.
folder_of() { # tree path
  local -n table="${tree_folders[$1]}"
  local dir="${2%/*}"
  folder=""
  if [ "$dir" = "$2" ]; then
    folder="${tree_root_folders[$1]:-}"
    return 0
  fi
  while :; do
    if [ -n "${table[$dir]+set}" ]; then
      folder="$dir"
      return 0
    fi
    [[ "$dir" == */* ]] || return 0
    dir="${dir%/*}"
  done
}

check_include() { # tree file line target
  local tree="$1" file="$2" line="$3" target="$4"
  local target_tree="${target%%/*}"
  if [ "$target_tree" = "$target" ]; then
    # Only a .cpp's own header may go by its name.
    [ "${file%/*}/$target" = "${file%.cpp}.h" ] ||
      fail "$file:$line" "include \"$target\" is not written from the repository root"
  elif [ "$target_tree" != "$tree" ]; then
    [[ " ${tree_includes[$tree]} " == *" $target_tree "* ]] || fail "$file:$line" "$tree may not include $target"
  elif [ -n "${tree_folders[$tree]:-}" ]; then
    local -n folders="${tree_folders[$tree]}"
    folder_of "$tree" "${file#"$tree"/}"
    local layer="$folder"
    # A file in no folder is reported once, not for each of its includes.
    [ -n "$layer" ] || return 0
    folder_of "$tree" "${target#"$tree"/}"
    if [ -z "$folder" ] || { [ "$folder" != "$layer" ] && [[ " ${folders[$layer]} " != *" $folder "* ]]; }; then
      fail "$file:$line" "$layer/ may not include $target"
    fi
  fi
}

for tree in "${!tree_includes[@]}"; do
  mapfile -t files < <(list_sources "$tree")
  if [ "${#files[@]}" -eq 0 ]; then
    fail "$tree" "no source file found to check"
    continue
  fi
  if [ -n "${tree_folders[$tree]:-}" ]; then
    for file in "${files[@]}"; do
      folder_of "$tree" "${file#"$tree"/}"
      [ -n "$folder" ] || fail "$file:1" "lies in no known folder of $tree"
    done
  fi
  while IFS= read -r hit; do
    file="${hit%%:*}"; rest="${hit#*:}"; line="${rest%%:*}"; text="${rest#*:}"
    if [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      check_include "$tree" "$file" "$line" "${BASH_REMATCH[1]}"
    elif [[ " $widget_free_trees " == *" $tree "* ]] &&
         [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      target="${BASH_REMATCH[1]}"
      if [[ "$target" == QtWidgets* ]] || [ -n "${widget_headers[$target]+set}" ]; then
        fail "$file:$line" "$tree may not include Qt Widgets ($target)"
      fi
    fi
  done < <(grep -s -n -H -E '^[[:space:]]*#[[:space:]]*include' -- "${files[@]}" || true)
done

if [ "$failures" -ne 0 ]; then
  echo "layer check: $failures problem(s) break the layering; the tables at the top say what each folder may include" >&2
  exit 1
fi
echo "layer check: passed"
