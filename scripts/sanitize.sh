#!/usr/bin/env bash
# Builds the native library, program and tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/ and runs every test there. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build-asan -DDENSITOR_BUILD_TESTS=ON -DDENSITOR_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# The real TIFF and PNG files scripts/test.sh gathered, where it did.
if [[ -d build/real-images ]]; then export DENSITOR_REAL_IMAGES="$PWD/build/real-images"; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" --timeout 600 </dev/null
