#!/bin/sh
# Installs the Debian packages the build, the game and the tests need.
# Only missing packages are installed, so a machine that has them all is left
# alone (one package query: the game's launcher runs this every time).
set -e
PKGS="build-essential cmake ninja-build pkg-config libsdl2-dev libopenal-dev libopenal1
libode-dev libpng-dev zlib1g-dev libgtest-dev googletest libgl-dev libgl1-mesa-dri
libglx-mesa0 xvfb xauth xdotool x11-utils clang libclang-rt-14-dev povray"
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' $PKGS 2>/dev/null |
    awk '/ install ok installed$/ { printf "%s ", $1 }')"
missing=""
for p in $PKGS; do
    case "$installed" in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
