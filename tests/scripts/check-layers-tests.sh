#!/usr/bin/env bash
# The layer check on copies of the sources: it must read a plain copy as it reads a git
# checkout, name the file and line of an include that breaks the layering, and refuse to pass
# when it finds nothing to read.
# Usage: check-layers-tests.sh [report]
# The report, when named, is a GoogleTest-style JSON count that the suite's summary reads.
set -uo pipefail
source_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)"
report="${1:-}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# A copy of what the check reads, outside any git checkout.
copy_tree() { # dir
  mkdir -p "$1/scripts"
  cp "$source_root/scripts/check-layers.sh" "$1/scripts/"
  cp -r "$source_root/VeskShellCore" "$source_root/VeskShellApp" "$source_root/VeskCapabilityBroker" "$1/"
}

# Appends an include to a file and prints "file:line" of it.
plant() { # dir file include
  echo "#include $3" >>"$1/$2"
  echo "$2:$(grep -c '' "$1/$2")"
}

tests=0 failures=0
# Runs the check in the copy and compares its status and the message it must print.
expect() { # name dir status message
  local output status
  output="$("$2/scripts/check-layers.sh" 2>&1)"
  status=$?
  tests=$((tests + 1))
  if [ "$status" -ne "$3" ] || [[ "$output" != *"$4"* ]]; then
    failures=$((failures + 1))
    printf 'FAILED %s: expected status %s and "%s", got status %s:\n%s\n' "$1" "$3" "$4" "$status" "$output" >&2
  else
    echo "ok $1"
  fi
}

case_dir() { # name
  copy_tree "$scratch/$1"
  echo "$scratch/$1"
}

dir="$(case_dir PlainCopyPasses)"
expect PlainCopyPasses "$dir" 0 "layer check: passed"

dir="$(case_dir PlainCopyNamesUpwardInclude)"
at="$(plant "$dir" VeskShellCore/base/Clock.h '"VeskShellCore/runtime/VeskShellClient.h"')"
expect PlainCopyNamesUpwardInclude "$dir" 1 "$at: base/ may not include VeskShellCore/runtime/VeskShellClient.h"

dir="$(case_dir PlainCopyNamesIncludeOfNoFolder)"
at="$(plant "$dir" VeskShellCore/base/Clock.h '"VeskShellCore/nowhere/Thing.h"')"
expect PlainCopyNamesIncludeOfNoFolder "$dir" 1 "$at: base/ may not include VeskShellCore/nowhere/Thing.h"

dir="$(case_dir CheckoutNamesUpwardInclude)"
at="$(plant "$dir" VeskShellCore/base/Clock.h '"VeskShellCore/runtime/VeskShellClient.h"')"
git -C "$dir" init -q && git -C "$dir" add -A
expect CheckoutNamesUpwardInclude "$dir" 1 "$at: base/ may not include VeskShellCore/runtime/VeskShellClient.h"

dir="$(case_dir PlainCopyNamesLibraryReachingWidgets)"
at="$(plant "$dir" VeskShellCore/base/Clock.h '<QWidget>')"
expect PlainCopyNamesLibraryReachingWidgets "$dir" 1 "$at: VeskShellCore may not include Qt Widgets (QWidget)"

dir="$(case_dir PlainCopyNamesProgramReachingOther)"
at="$(plant "$dir" VeskShellApp/update/AppReleaseManifest.h '"VeskCapabilityBroker/BrokerOutput.h"')"
expect PlainCopyNamesProgramReachingOther "$dir" 1 "$at: VeskShellApp may not include VeskCapabilityBroker/BrokerOutput.h"

# The application's folders, one planted include each: the case, the file, the include and
# the folder the check must name.
while IFS='|' read -r name file include layer; do
  dir="$(case_dir "$name")"
  at="$(plant "$dir" "$file" "\"$include\"")"
  expect "$name" "$dir" 1 "$at: $layer/ may not include $include"
done <<'CASES'
PlainCopyNamesUpdateReachingViews|VeskShellApp/update/AppReleaseManifest.h|VeskShellApp/ui/ContentView.h|update
PlainCopyNamesViewsReachingApp|VeskShellApp/ui/ContentView.h|VeskShellApp/app/ShellMainWindow.h|ui
PlainCopyNamesBridgeReachingViews|VeskShellApp/bridge/NativeBridgeServices.h|VeskShellApp/ui/PrivacySettingsWindow.h|bridge
PlainCopyNamesWidgetReachingViewModel|VeskShellApp/ui/widgets/ShellTheme.h|VeskShellApp/viewmodel/ShellViewModelInterface.h|ui/widgets
CASES

dir="$(case_dir CopyWithoutLibraryFails)"
rm -rf "$dir/VeskShellCore"
expect CopyWithoutLibraryFails "$dir" 1 "VeskShellCore: no source file found to check"

if [ -n "$report" ]; then
  mkdir -p "$(dirname "$report")"
  printf '{\n  "tests": %d,\n  "failures": %d,\n  "errors": 0\n}\n' "$tests" "$failures" >"$report"
fi
echo "layer check tests: $((tests - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
