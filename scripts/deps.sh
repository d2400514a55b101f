#!/usr/bin/env bash
# Installs what Lindquell needs to build, test and run on Debian 12 (only what is missing).
set -euo pipefail
packages=(
    build-essential cmake ccache
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    libreoffice-writer libreoffice-core libreoffice-dev libreoffice-dev-common zlib1g-dev
    fonts-liberation fonts-dejavu-core
    xvfb xauth imagemagick x11-utils xdotool poppler-utils python3
    librsvg2-bin bash-completion
    lintian desktop-file-utils appstream unzip strace
    clang-format clang-tidy
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
