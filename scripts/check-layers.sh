#!/usr/bin/env bash
# Fails when an include in src/ points up the layers, or when code outside src/platform
# includes a toolkit or library header that only the platform adapters may use.
# Run from the project's root.
set -euo pipefail
cd "${1:-.}"

# Which folders of src/ each folder may include (besides itself and src/platform).
allowed() {
  case "$1" in
    platform) echo "platform" ;;
    model) echo "model" ;;
    core) echo "model core" ;;
    sync) echo "model core sync" ;;
    server) echo "model core sync server" ;;
    safari) echo "model core sync safari" ;;
    cmd) echo "model core sync cmd" ;;
    main) echo "model core sync server safari cmd main" ;;
    *) echo "" ;;
  esac
}
platform_only='^(gtk|gdk|glib|gio|webkit2|webkit|libsoup|boost|librsvg|cairo|libdbusmenu-glib|brotli|openssl|unicode|pugixml)[/.]'

bad=0
while IFS= read -r file; do
  rel=${file#src/}
  from=${rel%%/*}
  ok=" $(allowed "$from") platform "
  while IFS= read -r line; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
    to=${target%%/*}
    [ "$to" = "$target" ] && continue  # a header beside the file
    if [[ "$ok" != *" $to "* ]]; then
      echo "$file: $from may not include $target"
      bad=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  if [ "$from" != platform ]; then
    while IFS= read -r line; do
      echo "$file: only src/platform may include ${line#*#include }"
      bad=1
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$file" \
      | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1/' \
      | grep -E "$platform_only" | sed 's/^/#include /' || true)
  fi
done < <(find src -name '*.h' -o -name '*.cpp' | sort)
[ "$bad" = 0 ] && echo "layers: ok"
exit "$bad"
