#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent; quiet when all is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev libmodbus-dev pkg-config libsqlite3-dev libxml2-dev
  socat python3 python3-pymodbus python3-impacket
  stress-ng
  qt6-base-dev qt6-l10n-tools libx11-dev xvfb xauth fonts-dejavu-core
  xdotool x11-apps netpbm openbox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
