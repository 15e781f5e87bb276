#!/usr/bin/env bash
# scripts/check-layers.sh passes the real tree and refuses each escape below, planted one at a
# time in a copy of it. Usage: check_layers_test.sh <project root>
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
fail() {
  echo "FAIL: $1"
  failed=$((failed + 1))
}

if ! out=$(bash "$root/scripts/check-layers.sh" "$root" 2>&1); then
  fail "the real tree is refused:"$'\n'"$out"
fi

# file of src/ | the line planted in it | what the refusal must say
cases=(
  'model/records.h|#include "platform/shell/app_state.h"|model may not include platform/shell/app_state.h'
  'main/setup.cpp|#include "platform/shell/app_state.h"|platform/shell/app_state.h names toolkit types'
  'main/setup.cpp|#include "platform/shell/events.h"|platform/shell/events.h names toolkit types'
  'core/core.cpp|#include "glib.h"|"glib.h" is no file beside it'
  'core/tray.cpp|#include "gio/gio.h"|"gio/gio.h" is no file of src/'
  'core/core.cpp|#include <jsc/jsc.h>|only src/platform may include <jsc/jsc.h>'
  'model/merge.cpp|#include <pango/pango.h>|only src/platform may include <pango/pango.h>'
  'sync/backup.cpp|#include <dbus/dbus.h>|only src/platform may include <dbus/dbus.h>'
  'cmd/commands.h|#include <X11/Xlib.h>|only src/platform may include <X11/Xlib.h>'
  'core/tray.cpp|  #  include <gtk/gtk.h>|only src/platform may include <gtk/gtk.h>'
  'platform/json/json_value.h|#include "platform/shell/shell.h"|platform/json may not include platform/shell/shell.h'
  'platform/tray/tray.cpp|#include "platform/shell/events.h"|platform/tray may not include platform/shell/events.h'
  'platform/svg/svg.cpp|#include "platform/tray/tray.h"|platform/svg may not include platform/tray/tray.h'
  'model/merge.cpp|#include "core/core.h"|model may not include core/core.h'
  'core/tray.cpp|#include "sync/sync_report.h"|core may not include sync/sync_report.h'
  'sync/backup.cpp|#include "core/core_for_tests.h"|core/core_for_tests.h is for tests only'
)
mkdir -p "$work/tree"
cp -r "$root/src" "$work/tree/src"
for case in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$case"
  cp "$work/tree/src/$file" "$work/saved"
  printf '%s\n' "$line" >>"$work/tree/src/$file"
  if out=$(bash "$root/scripts/check-layers.sh" "$work/tree" 2>&1); then
    fail "src/$file: $line passes"
  elif [[ $out != *"src/$file: $expected"* ]]; then
    fail "src/$file: $line is refused, but not with \"$expected\":"$'\n'"$out"
  fi
  mv "$work/saved" "$work/tree/src/$file"
done

# A header that reaches a toolkit only through another new header is internal all the same.
printf '#pragma once\n#include <gio/gio.h>\n' >"$work/tree/src/platform/tray/bus_name.h"
printf '#pragma once\n#include "bus_name.h"\n' >"$work/tree/src/platform/tray/menu_ids.h"
printf '#include "platform/tray/menu_ids.h"\n' >>"$work/tree/src/core/tray.cpp"
if out=$(bash "$root/scripts/check-layers.sh" "$work/tree" 2>&1); then
  fail "an internal header through another passes"
elif [[ $out != *"src/core/tray.cpp: platform/tray/menu_ids.h names toolkit types"* ]]; then
  fail "an internal header through another is refused for something else:"$'\n'"$out"
fi

# A new folder must be placed in the layers before it may be used.
rm "$work/tree/src/platform/tray/bus_name.h" "$work/tree/src/platform/tray/menu_ids.h"
sed -i '$d' "$work/tree/src/core/tray.cpp"
mkdir "$work/tree/src/extra"
printf '#include <string>\n' >"$work/tree/src/extra/extra.h"
if out=$(bash "$root/scripts/check-layers.sh" "$work/tree" 2>&1); then
  fail "a folder unknown to the layers passes"
elif [[ $out != *"src/extra: a folder the layer list does not know"* ]]; then
  fail "a folder unknown to the layers is refused for something else:"$'\n'"$out"
fi

total=$((${#cases[@]} + 3))
echo "$((total - failed)) passed, $failed failed"
[ "$failed" = 0 ]
