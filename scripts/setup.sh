#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and renders with,
# and the npm packages of package-lock.json (the emulator the web pages ship,
# the browser driver of their test) into node_modules/.
# Run as root on Debian 12; safe to run again (apt-get skips what is there,
# npm ci installs the locked versions anew).
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  libpng-dev libsndfile1-dev libadplug-dev libbinio-dev
  libsdl2-dev libasound2-dev libx11-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  libgif-dev
  python3 python3-pil python3-numpy
  console-setup-linux unifont fonts-dejavu-core
  xvfb xauth ffmpeg adplay time
  chromium dosbox xdotool
  pipewire pipewire-bin wireplumber dbus-daemon pulseaudio
)
# Node.js with npm: the machine's own if it has one, Debian's otherwise.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: run this script as root (or install them with apt-get) and try again" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser driver of the web pages' test needs Node.js 20 or newer.
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "setup: Node.js $(node --version) is too old: the npm packages need 20 or newer" >&2
  exit 1
fi

cd "$(dirname "$0")/.."
npm ci --no-audit --no-fund --loglevel=error
