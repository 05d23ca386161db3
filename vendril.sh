#!/bin/sh
# Sets up a Debian 12 machine, builds Vendril and its default data set,
# then runs the game on that data set. Arguments go to the game.
# Standard output is the game's own (video frames with --record-video): the
# set-up and the build write to standard error.
set -e
cd "$(dirname "$0")"
./tools/setup-debian.sh >&2
BUILD=build
CACHE="$BUILD/CMakeCache.txt"
# Configured when new or set otherwise; a folder made before keeps its generator.
if ! grep -qs '^VD_TESTS:BOOL=OFF$' "$CACHE" ||
    ! grep -qs '^CMAKE_BUILD_TYPE:STRING=RelWithDebInfo$' "$CACHE"; then
    GENERATOR=""
    if [ ! -f "$CACHE" ] && command -v ninja >/dev/null; then
        GENERATOR="-G Ninja"
    fi
    cmake -S . -B "$BUILD" $GENERATOR -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$(nproc)" >&2
VD_HOME="$PWD/$BUILD/data" exec "$BUILD/game/vendril" "$@"
