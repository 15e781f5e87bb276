#!/usr/bin/env bash
# The one list of Debian packages that building, running and testing Wendle needs.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  clang clang-tidy libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libpugixml-dev libicu-dev
  libsimdjson-dev nlohmann-json3-dev
  python3 curl wrk nginx-light
  nodejs chromium
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libssl-dev xvfb xauth xdotool x11-utils imagemagick
  libglib2.0-dev libdbusmenu-glib-dev librsvg2-dev libcairo2-dev dbus dbus-daemon
  librsvg2-bin icoutils icnsutils
  util-linux iproute2 python3-gi gir1.2-glib-2.0 python3-xlib gir1.2-gtk-3.0 gir1.2-webkit2-4.1
)
# NodeSource's nodejs bundles npm and conflicts with Debian's npm package.
command -v npm >/dev/null 2>&1 || packages+=(npm)
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
