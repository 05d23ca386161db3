#!/bin/sh
# Sets up a Debian 12 machine, builds Vendril and its default data set,
# then runs the game on that data set. Arguments go to the game.
set -e
cd "$(dirname "$0")"
./tools/setup-debian.sh
BUILD=build
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
VD_HOME="$PWD/$BUILD/data" exec "$BUILD/game/vendril" "$@"
