#!/usr/bin/env bash
# Benchmark of a folder run, on demand (never part of the tests or CI). Builds densitor and the
# floor program (bench/floor.cpp) in build-bench/, fills a folder with copies of the sample files
# and times, as the median of several runs:
#   - the correcting pass (every copy fresh from the samples before each run),
#   - the re-check of the corrected folder,
#   - the floor program over the same files ("write": open, read 64 KiB, write 5 bytes, restore
#     the times, close; "read": open, read 64 KiB, close),
#   - the files that grow alone (a new segment: copied whole to a temporary file, flushed and
#     renamed over the file) against the floor program's "replace" (the same copy, flush and
#     rename with nothing else, one file after the other),
#   - the correcting pass of any other tool given with --compare (none is installed by this
#     script),
# for each number of files in flight asked for, and prints the times and their ratios. It also
# times an insertion into one large file against copying that file, and counts the system calls
# of a re-check per file when strace is there (strace -c -f: the worker threads count too).
#
#   scripts/bench.sh [--files N] [--runs R] [--workers "1 2 4 8 default"] [--share [--delay MS]]
#                    [--compare 'NAME=COMMAND']...
#   scripts/bench.sh --tree "25000 50000 100000 200000"
#
# --tree runs only the large-tree figures instead: for each N, a tree of N copies of the smallest
# sample (1000 to a folder) is made on the local disk (after checking that there is room), and
# the correcting pass and the re-check of the whole tree (/S) are timed once each with their peak
# memory (/usr/bin/time); the tree is removed afterwards.
#
# --compare times COMMAND as another tool's correcting pass over the same fresh copies: a shell
# text in which {} stands for the folder, e.g. --compare 'other=othertool --dpi 300 {}/*.jpg'.
#
# --share runs everything on the stand-in for a network share, ../shared/tools/latencyfs.py (a
# pass-through file system that waits DELAY ms, default 1, on every request; needs root, fuse3
# and python3-fusepy), and then counts the requests per file of one correcting pass and one
# re-check, and the processor time the stand-in's server took during that pass. Uses hyperfine
# when it is installed, else a timing loop of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

files=600
runs=5
workers="1 2 4 8 default"  # "default": DENSITOR_WORKERS not set
share=0
delay=1
compare=()
tree=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tree) tree=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --share) share=1; shift ;;
    --delay) delay=$2; shift 2 ;;
    --compare) compare+=("$2"); shift 2 ;;
    *) sed -n '2,34p' "$0" >&2; exit 2 ;;
  esac
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDENSITOR_BUILD_TESTS=OFF \
  -DDENSITOR_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j2 --target densitor densitor_floor >/dev/null
densitor="$repo/build-bench/densitor"
floor="$repo/build-bench/densitor_floor"

work=$(mktemp -d /tmp/densitor-bench-XXXXXX)
mount=""
latency_pid=""
cleanup() {
  if [[ -n "$mount" ]]; then
    fusermount3 -u "$mount" 2>/dev/null || true
    [[ -n "$latency_pid" ]] && wait "$latency_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -n $tree ]]; then
  small=$(find samples -maxdepth 1 -iname '*.jpg' -printf '%s %p\n' | sort -n | head -1 | cut -d' ' -f2)
  echo "machine: $(nproc) cores, $(uname -sr); files: copies of $small, 1000 to a folder"
  printf '%-8s %-10s %10s %14s %12s\n' files pass seconds "per 1000 files" "peak memory"
  for n in $tree; do
    need=$(( n * ($(stat -c %s "$small") / 4096 + 2) * 4 ))  # KiB: a block or two a file, twice over
    free=$(df -Pk "$work" | awk 'NR==2 {print $4}')
    if (( free < need )); then echo "bench.sh: $n files need about $need KiB, $free free" >&2; exit 1; fi
    root="$work/baum"
    # One process writes all the copies: a copy program started per file takes most of an hour
    # for 200,000 files on a small machine.
    python3 - "$small" "$root" "$n" <<'PY'
import os, sys
small, root, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(small, 'rb').read()
for i in range(n):
    folder = os.path.join(root, 'ordner%04d' % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'bild%07d.jpg' % i), 'wb') as f:
        f.write(data)
PY
    for pass in correcting re-check; do
      /usr/bin/time -f '%e %M' -o "$work/time.txt" "$densitor" "$root" 300 /S /X >/dev/null
      read -r seconds kib <"$work/time.txt"
      printf '%-8s %-10s %10s %14s %9s MB\n' "$n" "$pass" "$seconds" \
        "$(awk -v s="$seconds" -v n="$n" 'BEGIN {printf "%.3f", s * 1000 / n}')" "$((kib / 1024))"
    done
    rm -rf "$root"
  done
  exit 0
fi

template="$work/template"   # never on the share: the fresh copies come from here
mkdir -p "$template"
mapfile -t samples < <(find samples -maxdepth 1 -iname '*.jpg' | sort)
for ((i = 0; i < files; i++)); do
  sample=${samples[$((i % ${#samples[@]}))]}
  cp "$sample" "$template/$(printf 'bild%05d' "$i").jpg"
done

place="$work/local"
if [[ $share == 1 ]]; then
  backing="$work/backing"
  mount="$work/share"
  mkdir -p "$backing" "$mount"
  # The stand-in itself, with a count of the requests it serves (bench/counting_share.py).
  /usr/bin/python3 "$repo/bench/counting_share.py" /work/shared/tools/latencyfs.py \
    "$backing" "$mount" "$delay" >"$work/latencyfs.log" 2>&1 &
  latency_pid=$!
  for _ in $(seq 50); do mountpoint -q "$mount" && break; sleep 0.1; done
  mountpoint -q "$mount" || { echo "bench.sh: the share stand-in did not start" >&2; cat "$work/latencyfs.log" >&2; exit 1; }
  place="$mount"
fi
folder="$place/bilder"

# The copies reach the disk before a timed run starts: otherwise the run's first flush also waits
# for the writing of all the copies just made.
fresh_copies="rm -rf '$folder' && mkdir -p '$folder' && cp '$template'/*.jpg '$folder'/ && sync"
fresh() { bash -c "$fresh_copies"; }

# median_of PREPARE COMMAND: the median seconds of COMMAND, with PREPARE (a shell text, or "")
# run before each run and not timed.
median_of() {
  local prepare=$1 command=$2
  if command -v hyperfine >/dev/null; then
    local json="$work/hyperfine.json" prep=()
    [[ -n $prepare ]] && prep=(--prepare "$prepare")
    hyperfine --runs "$runs" --shell=bash --style none --export-json "$json" "${prep[@]}" \
      "$command" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
  else
    local times=()
    for ((r = 0; r < runs; r++)); do
      [[ -n $prepare ]] && bash -c "$prepare"
      local start end
      start=$(date +%s.%N)
      bash -c "$command" >/dev/null 2>&1
      end=$(date +%s.%N)
      times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')")
    done
    printf '%s\n' "${times[@]}" | sort -g |
      awk '{a[NR]=$1} END {printf "%.4f\n", (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b > 0) ? a / b : 0}'; }

fresh
kinds=$(cd "$folder" && "$densitor" . 300 /X | grep -c 'eingetragen' || true)
# The copies that grow when corrected, alone in a folder of their own.
grown_template="$work/grown-template"
mkdir -p "$grown_template"
for f in "$template"/*.jpg; do
  [[ $(stat -c %s "$f") != $(stat -c %s "$folder/${f##*/}") ]] && cp "$f" "$grown_template/"
done
grown="$place/gewachsen"
fresh_grown="rm -rf '$grown' && mkdir -p '$grown' && cp '$grown_template'/*.jpg '$grown'/ && sync"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(uname -sr)"
echo "folder: $files copies of the samples on $([[ $share == 1 ]] && echo "the share stand-in (${delay} ms a request)" || echo "the local disk ($(df -T "$work" | awk 'NR==2 {print $2}'))"), $kinds of them to correct"
echo "median of $runs runs$(command -v hyperfine >/dev/null && echo ' (hyperfine)')"
echo

floor_write=$(median_of "$fresh_copies" "'$floor' '$folder' write")
floor_read=$(median_of "" "'$floor' '$folder' read")
printf '%-34s %8s s\n' "floor, write (open, read, write 5 B)" "$floor_write"
printf '%-34s %8s s\n' "floor, read (open, read)" "$floor_read"
echo
printf '%-8s %12s %10s %12s %10s\n' workers correcting "x floor" re-check "x floor"
for w in $workers; do
  setting="DENSITOR_WORKERS=$w"
  [[ $w == default ]] && setting="env -u DENSITOR_WORKERS"
  correct=$(median_of "$fresh_copies" "$setting '$densitor' '$folder' 300 /X")
  recheck=$(median_of "" "$setting '$densitor' '$folder' 300 /X")
  printf '%-8s %10s s %10s %10s s %10s\n' "$w" "$correct" "$(ratio "$correct" "$floor_write")" \
    "$recheck" "$(ratio "$recheck" "$floor_read")"
done

grown_count=$(find "$grown_template" -name '*.jpg' | wc -l)
if (( grown_count > 0 )); then
  echo
  floor_replace=$(median_of "$fresh_grown" "'$floor' '$grown' replace")
  grown_time=$(median_of "$fresh_grown" "env -u DENSITOR_WORKERS '$densitor' '$grown' 300 /X")
  printf '%s files that grow, alone: densitor %s s, plain replace one after the other %s s (%s x)\n' \
    "$grown_count" "$grown_time" "$floor_replace" "$(ratio "$grown_time" "$floor_replace")"
fi

for entry in "${compare[@]}"; do
  name=${entry%%=*}
  cmd=${entry#*=}
  cmd=${cmd//\{\}/\'$folder\'}
  t=$(median_of "$fresh_copies" "$cmd")
  printf '%-8s %10s s %10s\n' "$name" "$t" "$(ratio "$t" "$floor_write")"
done

# Re-check system calls per file: a run over the corrected folder less a run over an empty one,
# every thread counted (strace -c -f), with one worker and with the default number.
if command -v strace >/dev/null && [[ $share == 0 ]]; then
  mkdir -p "$work/leer"
  calls_of() {  # total system calls of densitor over folder $2 with the environment $1
    env $1 strace -f -c -o "$work/strace.txt" "$densitor" "$2" 300 /X >/dev/null 2>&1
    awk '$NF == "total" {print $4}' "$work/strace.txt"  # % time, seconds, usecs/call, calls
  }
  echo
  # A tool compared above leaves the copies as it wrote them: they are put in order first, so
  # that the count is that of a re-check.
  "$densitor" "$folder" 300 /X >/dev/null
  for setting in DENSITOR_WORKERS=1 "-u DENSITOR_WORKERS"; do
    calls=$(( $(calls_of "$setting" "$folder") - $(calls_of "$setting" "$work/leer") ))
    echo "re-check, ${setting/-u DENSITOR_WORKERS/default workers}: $(awk -v c="$calls" -v n="$files" 'BEGIN {printf "%.1f", c / n}') system calls per file in order"
  done
  # The correcting pass, every thread counted, over fresh copies.
  fresh
  calls=$(( $(calls_of "-u DENSITOR_WORKERS" "$folder") - $(calls_of "-u DENSITOR_WORKERS" "$work/leer") ))
  echo "correcting pass, default workers: $(awk -v c="$calls" -v n="$files" 'BEGIN {printf "%.1f", c / n}') system calls per file ($kinds to correct)"
fi

# On the share: the requests the stand-in served per file on a correcting pass and a re-check
# (default workers), and the processor time its server process took during that correcting pass:
# where it is close to the pass's own time, the server is what the pass waits for.
if [[ $share == 1 ]]; then
  requests() {  # all requests served so far
    stat "$mount/__requests__" >/dev/null 2>&1 || true
    awk '{n += $2} END {print n + 0}' "$work/requests.txt"
  }
  server_ticks() { awk '{print $14 + $15}' "/proc/$latency_pid/stat"; }
  fresh
  r0=$(requests); t0=$(server_ticks); s0=$(date +%s.%N)
  env -u DENSITOR_WORKERS "$densitor" "$folder" 300 /X >/dev/null
  s1=$(date +%s.%N); t1=$(server_ticks); r1=$(requests)
  env -u DENSITOR_WORKERS "$densitor" "$folder" 300 /X >/dev/null
  r2=$(requests)
  echo
  per_file() { awk -v r="$1" -v n="$files" 'BEGIN {printf "%.1f", r / n}'; }
  server=$(awk -v t=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.2f", t / hz}')
  pass=$(awk -v a="$s0" -v b="$s1" 'BEGIN {printf "%.2f", b - a}')
  echo "requests to the share per file: correcting pass $(per_file $((r1 - r0))), re-check $(per_file $((r2 - r1)))"
  echo "the stand-in's server during that correcting pass: $server s of processor time in $pass s"
  exit 0
fi

# One large file on the local disk: inserting a JFIF segment into it (the copy through a
# temporary file, flushed) against copying it and flushing the copy.
big="$place/gross.jpg"
bigsrc="$work/gross-vorlage.jpg"
{ cat samples/exif-ii-72.jpg; head -c $((40 * 1024 * 1024)) /dev/zero; } >"$bigsrc"
insert=$(median_of "cp '$bigsrc' '$big' && sync" "'$densitor' '$big' 300 /X")
copy=$(median_of "rm -f '$big.kopie' && sync" "dd if='$bigsrc' of='$big.kopie' bs=1M conv=fsync status=none")
echo
echo "40 MB file: insertion $insert s, copy with flush $copy s ($(ratio "$insert" "$copy") x the copy)"
