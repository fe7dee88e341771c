#!/usr/bin/env bash
# One place for every system and npm package the build, the app and the tests need.
# Installs only what is missing, so a second run costs seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBS=(
  build-essential cmake pkg-config ninja-build clang-format
  libsqlite3-dev libssl-dev libcurl4-openssl-dev libarchive-dev libxml2-dev
  nlohmann-json3-dev libasio-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev
  xvfb xauth dbus-x11 xdg-utils
  xmlsec1 openssl ca-certificates minisign sqlite3
  gzip bzip2 xz-utils zstd
  clang libclang-rt-14-dev
  nodejs npm chromium
)

missing=()
for p in "${DEBS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine's own node may come from elsewhere than Debian; do not fight it.
if command -v node >/dev/null 2>&1; then
  keep=(); for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || keep+=("$p"); done
  missing=("${keep[@]}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.dorvex-lock
  if ! cmp -s ui/package-lock.json "$stamp" 2>/dev/null; then
    (cd ui && npm ci --no-audit --no-fund)
    cp ui/package-lock.json "$stamp"
  fi
fi
