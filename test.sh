#!/bin/sh
# Sets up a Debian 12 machine, builds Vendril with AddressSanitizer and
# UndefinedBehaviorSanitizer, writes the default data set and runs every test.
set -e
cd "$(dirname "$0")"
./tools/setup-debian.sh
BUILD=build-test
JOBS=$(nproc)

# Fuzz targets first: the tree built by clang with libFuzzer and the sanitizers,
# each target a test running a bounded number of inputs. A failure ends the
# script here with the end of its log.
FUZZ=build-fuzz
mkdir -p "$FUZZ"
if ! { CC=clang CXX=clang++ cmake -S . -B "$FUZZ" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVD_FUZZ=ON -DVD_TESTS=OFF &&
       cmake --build "$FUZZ" -j "$JOBS"; } > "$FUZZ/build.log" 2>&1; then
    tail -n 40 "$FUZZ/build.log"
    echo "Fuzz build failed; whole log in $FUZZ/build.log"
    exit 1
fi
if ! ctest --test-dir "$FUZZ" -j "$JOBS" --output-on-failure > "$FUZZ/fuzz.log" 2>&1; then
    tail -n 80 "$FUZZ/fuzz.log"
    echo "Fuzz targets failed; whole log in $FUZZ/fuzz.log"
    exit 1
fi
echo "Fuzz targets: $(grep -E 'tests passed' "$FUZZ/fuzz.log")," \
    "$(sed -n 's/^Total Test time (real) = *//p' "$FUZZ/fuzz.log")"

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVD_SANITIZE=ON
cmake --build "$BUILD" -j "$JOBS"

# intercept_tls_get_addr=0: the leak checker's walk of the threads' dynamic
# TLS (Mesa's) crashes at exit for some stack layouts, that is for some
# working-folder paths; none of our memory lives there.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LIBGL_ALWAYS_SOFTWARE=1

# The drawing tests share one display; the input tests start their own.
if [ -z "$DISPLAY" ]; then
    exec tests/support/xvfb_display.sh ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure
fi
exec ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure
