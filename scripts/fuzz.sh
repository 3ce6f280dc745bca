#!/usr/bin/env bash
# Builds the JPEG header fuzz target with clang (libFuzzer, ASan, UBSan) in build-fuzz/, replays
# its corpus, the samples and the damaged and further-copy files, then fuzzes for a while
# (seconds as the first argument, 60 when not given; 0 replays only). New inputs go to
# build-fuzz/new-corpus/, never into the checkout: add the ones worth keeping to
# tests/jpeg/fuzz/corpus/ by hand (e.g. with -merge=1).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
command -v clang++ >/dev/null || { echo "fuzz.sh: needs clang++" >&2; exit 1; }
CXX=clang++ cmake -S . -B build-fuzz -DDENSITOR_BUILD_FUZZERS=ON >/dev/null
cmake --build build-fuzz --target densitor_jpeg_header_fuzzer -j2 >/dev/null
fuzzer=build-fuzz/tests/jpeg/densitor_jpeg_header_fuzzer
corpus=tests/jpeg/fuzz/corpus
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

echo "== replaying $corpus, samples/, tests/jpeg/damaged/ and tests/jpeg/copies/"
"$fuzzer" -runs=0 "$corpus" samples tests/jpeg/damaged tests/jpeg/copies 2>&1 | tail -n 2
if [[ "$seconds" -gt 0 ]]; then
  echo "== fuzzing for $seconds s"
  mkdir -p build-fuzz/new-corpus
  "$fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ build-fuzz/new-corpus "$corpus" 2>&1 | tail -n 12
fi
