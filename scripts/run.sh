#!/usr/bin/env bash
# Builds Wendle and starts it, passing on the arguments (for example --background).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target wendle

cmd=(build/src/wendle "$@")
# On a desktop the program uses the user's display and session bus. A fresh headless Debian has
# neither: then it gets a virtual display (Xvfb) for its window and a private D-Bus session for
# its tray icon, so that it runs all the same; nobody can see the window there, but the browser
# extensions' server on 127.0.0.1:47811 answers as usual.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; starting Wendle on a virtual display (Xvfb)" >&2
  cmd=(xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" "${cmd[@]}")
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  echo "run.sh: no D-Bus session; starting a private one for the tray icon" >&2
  cmd=(dbus-run-session -- "${cmd[@]}")
fi
exec "${cmd[@]}"
