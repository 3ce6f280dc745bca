#!/usr/bin/env bash
# Builds every libFuzzer target with clang (library and targets under ASan and UBSan) in
# build-fuzz/, replays each one's corpus (the JPEG header walk also the samples and the damaged
# and further-copy files), then fuzzes each target for an equal share of the seconds given as the
# first argument (60 when not given, at least one second per target; 0 replays only). Any broken
# property or sanitizer report fails the run; the input that broke it is written to build-fuzz/.
# New inputs go to build-fuzz/new-corpus/<target>/, never into the checkout: add the ones worth
# keeping to the target's corpus folder by hand (e.g. with -merge=1).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
command -v clang++ >/dev/null || { echo "fuzz.sh: needs clang++" >&2; exit 1; }

# Each target: its name, the folder of its build and sources under tests/, and its inputs.
targets=(
  "jpeg_header jpeg tests/jpeg/fuzz/corpus samples tests/jpeg/damaged tests/jpeg/copies"
  "xmp_xml jpeg tests/jpeg/fuzz/xmp_xml_corpus"
  "resource_blocks jpeg tests/jpeg/fuzz/resource_blocks_corpus"
  "extended_xmp jpeg tests/jpeg/fuzz/extended_xmp_corpus"
  "image_formats jpeg tests/jpeg/fuzz/image_formats_corpus"
  "line_reader fileops tests/fileops/fuzz/corpus"
  "utf16 platform tests/platform/fuzz/corpus"
  "date_parse datetime tests/datetime/fuzz/corpus"
  "text_parse text tests/text/fuzz/corpus"
  "amount numbers tests/numbers/fuzz/corpus"
  "command_line driver tests/driver/fuzz/corpus"
  "extension_list filelist tests/filelist/fuzz/corpus"
)
# The largest input each target is fuzzed with: texts are short, headers are not.
declare -A max_len=([jpeg_header]=4096 [line_reader]=4096 [utf16]=1024 [xmp_xml]=4096
  [resource_blocks]=4096 [extended_xmp]=4096 [image_formats]=4096)

CXX=clang++ cmake -S . -B build-fuzz -DDENSITOR_BUILD_FUZZERS=ON >/dev/null
names=()
for target in "${targets[@]}"; do
  read -r name _ <<<"$target"
  names+=("densitor_${name}_fuzzer")
done
cmake --build build-fuzz --target "${names[@]}" -j2 >/dev/null

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Runs one fuzzer with its output in build-fuzz/<target>.log; prints the lines that match the
# pattern, or the end of the log and fails when the fuzzer found something.
run() {
  local pattern=$1 log="build-fuzz/$name.log"
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz.sh: $name failed (the whole output: $log)" >&2
    exit 1
  fi
  grep -E "$pattern" "$log" || true
}

share=$((seconds / ${#targets[@]}))
if [[ "$seconds" -gt 0 && "$share" -lt 1 ]]; then share=1; fi
for target in "${targets[@]}"; do
  read -r name folder corpus inputs <<<"$target"
  fuzzer="build-fuzz/tests/$folder/densitor_${name}_fuzzer"
  echo "== $name: replaying $corpus${inputs:+ $inputs}"
  # shellcheck disable=SC2086  # the further inputs are separate folders
  run '^INFO: .*files found in|^Done' \
    "$fuzzer" -runs=0 -artifact_prefix="build-fuzz/$name-" "$corpus" $inputs
  if [[ "$seconds" -gt 0 ]]; then
    echo "== $name: fuzzing for $share s"
    mkdir -p "build-fuzz/new-corpus/$name"
    run '^(Done|stat::peak_rss_mb)' \
      "$fuzzer" -max_total_time="$share" -max_len="${max_len[$name]:-256}" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/$name-" "build-fuzz/new-corpus/$name" "$corpus"
  fi
done
