#!/usr/bin/env bash
# Builds Wendle and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
if [ -x build/src/wendle ]; then
  exec build/src/wendle "$@"
fi
echo "Wendle's program entry (tray, window, setup step) is not built yet; the engine libraries"
echo "and their tests are. Run: bash scripts/test.sh"
