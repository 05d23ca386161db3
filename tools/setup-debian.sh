#!/bin/sh
# Installs the Debian packages the build, the game and the tests need.
# Only missing packages are installed, so a machine that has them all is left alone.
set -e
PKGS="build-essential cmake pkg-config libsdl2-dev libopenal-dev libopenal1 libode-dev
libpng-dev zlib1g-dev libgtest-dev googletest libgl-dev libgl1-mesa-dri libglx-mesa0
xvfb xauth xdotool x11-utils clang libclang-rt-14-dev povray"
missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
