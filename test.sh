#!/bin/sh
# Sets up a Debian 12 machine, builds Vendril with AddressSanitizer and
# UndefinedBehaviorSanitizer, writes the default data set and runs every test.
set -e
cd "$(dirname "$0")"
./tools/setup-debian.sh
BUILD=build-test
JOBS=$(nproc)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVD_SANITIZE=ON
cmake --build "$BUILD" -j "$JOBS"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LIBGL_ALWAYS_SOFTWARE=1

if [ -z "$DISPLAY" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure
fi
exec ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure
