#!/usr/bin/env bash
# Benchmark of a folder run, on demand (never part of the tests or CI). Builds densitor and the
# floor program (bench/floor.cpp) in build-bench/, fills a folder with copies of JPEG files and
# times, as the median of several runs:
#   - the correcting pass (every copy fresh before each run),
#   - the re-check of the corrected folder,
#   - the floor program over the same files ("write": open, read 64 KiB, write 5 bytes, restore
#     the times, close; "read": open, read 64 KiB, close),
#   - the files that grow alone (a new segment: copied whole to a temporary file, flushed and
#     renamed over the file) against the floor program's "replace" (the same copy, flush and
#     rename with nothing else, one file after the other),
#   - the correcting pass of any other tool given with --compare (none is installed by this
#     script), and its ratio to densitor's,
# for each number of files in flight asked for, and prints the times and their ratios. On the
# local disk it also times an insertion into one large file against copying that file, and
# counts the system calls per file when strace is there (strace -c -f: the worker threads count
# too).
#
#   scripts/bench.sh [--files N] [--runs R] [--workers "1 2 4 8 default"] [--cameras|--samples]
#                    [--share|--sshfs [--delay MS]] [--compare 'NAME=COMMAND']...
#   scripts/bench.sh --tree "25000 50000 100000 200000"
#   scripts/bench.sh --mixed [--files N] [--runs R]
#
# The copies: --samples copies the files of samples/, --cameras the camera photos of
# ../shared/fixtures/cameras, round-robin to N files. On the local disk the default is 600
# copies of the samples; on --share and --sshfs 200 copies of the camera photos, and the workers
# "1 8 default" ("default": DENSITOR_WORKERS not set).
#
# --compare times COMMAND as another tool's correcting pass over the same fresh copies: a shell
# text in which {} stands for the folder, e.g. --compare 'other=othertool --dpi 300 {}'.
#
# --share runs on the stand-in for a network share, ../shared/tools/latencyfs.c (a pass-through
# file system that waits DELAY ms, default 1, on every request; built here, needs
# "apt-get install libfuse3-dev pkg-config fuse3"), and then prints the requests per file by
# kind of densitor's correcting pass, its re-check, its pass over the files corrected in place
# alone and over those that grow alone, and each --compare tool's run, from the stand-in's own
# counts: all of them, those delayed (all but FORGET) and those the program waits for (not
# RELEASE either, which the kernel sends after the close has returned).
#
# --sshfs runs on a real network file system on this machine: a local sshd of the run's own (a
# key made for it in the work folder), ../shared/tools/tcpdelay.c relaying its TCP with DELAY ms
# a round trip, and sshfs mounting a folder through the relay. Needs root and
# "apt-get install openssh-server sshfs".
#
# --tree runs only the large-tree figures instead: for each N, a tree of N copies of the smallest
# sample (1000 to a folder) is made on the local disk (after checking that there is room), and
# the correcting pass and the re-check of the whole tree (/S) are timed once each with their peak
# memory (/usr/bin/time); the tree is removed afterwards.
#
# --mixed runs only the figures of a folder of N (default 600) mixed files with /A instead: a third
# copies of the samples, a third PNG files and a third TIFF files made by ImageMagick (800x600
# pictures at 72 dpi; half the PNG files without pHYs, half the TIFF files big-endian, every
# fourth TIFF without resolution entries, which gets a new IFD0), against the metadata tool's
# command that sets the same tags (IFD0's resolution, JFIF's, PNG's pHYs) over the same fresh
# copies. Needs "apt-get install imagemagick libtiff-tools libimage-exiftool-perl".
#
# Uses hyperfine when it is installed, else a timing loop of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
shared="$repo/../shared"  # the fixtures and the share tools, beside the project

files=""
runs=5
workers=""
source=""
place_kind=local  # local, share or sshfs
delay=1
compare=()
tree=""
mixed=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tree) tree=$2; shift 2 ;;
    --mixed) mixed=yes; shift ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --cameras) source=cameras; shift ;;
    --samples) source=samples; shift ;;
    --share) place_kind=share; shift ;;
    --sshfs) place_kind=sshfs; shift ;;
    --delay) delay=$2; shift 2 ;;
    --compare) compare+=("$2"); shift 2 ;;
    *) sed -n '2,/^set /{/^#/p}' "$0" >&2; exit 2 ;;  # the comment above
  esac
done
# The share figures are taken over the camera photos (real files from many makers, most of which
# need a correction); the local ones over the samples, as they always were.
if [[ $place_kind == local ]]; then
  files=${files:-600} workers=${workers:-"1 2 4 8 default"} source=${source:-samples}
else
  files=${files:-200} workers=${workers:-"1 8 default"} source=${source:-cameras}
fi

# ---- what each mode needs -----------------------------------------------------------------------

# fail_with_packages PACKAGES...: stops the run with the line that installs what is missing.
fail_with_packages() {
  echo "bench.sh: missing; install with: apt-get install $*" >&2
  exit 1
}
case $place_kind in
  share)
    { pkg-config --exists fuse3 && command -v fusermount3 && command -v cc; } >/dev/null 2>&1 ||
      fail_with_packages libfuse3-dev pkg-config fuse3
    ;;
  sshfs)
    [[ $EUID == 0 ]] || { echo "bench.sh: --sshfs needs root (its sshd logs in the user)" >&2; exit 1; }
    { command -v sshfs && [[ -x /usr/sbin/sshd ]] && command -v ssh-keygen && command -v fusermount3 \
      && command -v cc; } >/dev/null 2>&1 || fail_with_packages openssh-server sshfs
    ;;
esac

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDENSITOR_BUILD_TESTS=OFF \
  -DDENSITOR_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j2 --target densitor densitor_floor >/dev/null
densitor="$repo/build-bench/densitor"
floor="$repo/build-bench/densitor_floor"

# build_tool NAME CC-ARGS...: builds ../shared/tools/NAME.c into build-bench/NAME when the
# program is missing or older than its source; prints the program's path.
build_tool() {
  local name=$1 program="$repo/build-bench/$1" src="$shared/tools/$1.c"
  shift
  if [[ ! -x $program || $src -nt $program ]]; then
    cc -O2 -o "$program" "$src" "$@" >&2
  fi
  echo "$program"
}

# ---- the work folder and what runs beside the benchmark, undone on every exit ---------------

work=$(mktemp -d /tmp/densitor-bench-XXXXXX)
mount=""        # the mounted share, when there is one
fs_pid=""       # the file system's process (latencyfs or sshfs, in the foreground)
relay_pid=""    # tcpdelay
sshd_pid=""
cleanup() {
  if [[ -n $mount ]] && mountpoint -q "$mount"; then
    # A lazy unmount when a process still holds the mount: the work folder goes in any case.
    fusermount3 -u "$mount" 2>/dev/null || fusermount3 -uz "$mount" 2>/dev/null || true
  fi
  [[ -n $fs_pid ]] && { wait "$fs_pid" 2>/dev/null || true; }
  [[ -n $relay_pid ]] && { kill "$relay_pid" 2>/dev/null; wait "$relay_pid" 2>/dev/null || true; }
  if [[ -n $sshd_pid ]]; then
    # The session's own sshd ends once sshfs has gone; the listening one is stopped after it,
    # so that it is still there to collect it.
    for _ in $(seq 50); do pgrep -P "$sshd_pid" >/dev/null || break; sleep 0.1; done
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null || true
  fi
  # Never through a share still mounted: its backing folder lies in the work folder too.
  if [[ -z $mount ]] || ! mountpoint -q "$mount"; then rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# wait_for_mount DIR WHAT LOG...: waits up to 10 s for DIR to become a mount point; else shows
# the logs and stops.
wait_for_mount() {
  local dir=$1 what=$2
  shift 2
  for _ in $(seq 100); do mountpoint -q "$dir" && return 0; sleep 0.1; done
  echo "bench.sh: $what did not start" >&2
  cat "$@" >&2
  exit 1
}

# free_port: a TCP port on 127.0.0.1 nobody listens on right now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# mount_latencyfs BACKING MOUNT: the share stand-in, its counts going to $work/latencyfs.log.
mount_latencyfs() {
  local program
  program=$(build_tool latencyfs $(pkg-config --cflags --libs fuse3))
  mount=$2
  # Appended to, never truncated: the counts are read from its end while the server writes.
  "$program" "$1" "$2" "$delay" >>"$work/latencyfs.log" 2>&1 &
  fs_pid=$!
  wait_for_mount "$2" "the share stand-in" "$work/latencyfs.log"
}

# mount_sshfs BACKING MOUNT: a local sshd of this run's own, tcpdelay in front of it with the
# delay, and sshfs mounting BACKING through the relay (with sshfs's default caches).
mount_sshfs() {
  local relay ssh_dir="$work/ssh" sshd_port relay_port
  relay=$(build_tool tcpdelay -pthread)
  mkdir -p "$ssh_dir" /run/sshd  # /run/sshd: sshd's privilege separation wants it
  chmod 700 "$ssh_dir"
  ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/client_key"
  cp "$ssh_dir/client_key.pub" "$ssh_dir/authorized_keys"
  sshd_port=$(free_port)
  relay_port=$(free_port)
  cat >"$ssh_dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $sshd_port
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile $ssh_dir/sshd.pid
AllowUsers $(id -un)
PermitRootLogin prohibit-password
PubkeyAuthentication yes
# The keys lie in the work folder under /tmp, whose modes the strict check refuses.
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
Subsystem sftp internal-sftp
LogLevel ERROR
EOF
  /usr/sbin/sshd -D -e -f "$ssh_dir/sshd_config" >>"$work/sshd.log" 2>&1 &
  sshd_pid=$!
  "$relay" "127.0.0.1:$relay_port" "127.0.0.1:$sshd_port" "$delay" >>"$work/tcpdelay.log" 2>&1 &
  relay_pid=$!
  # Both listen within a moment; sshfs retries nothing, so wait for the relay's port.
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$relay_port") 2>/dev/null && break
    sleep 0.1
  done
  mount=$2
  sshfs -f -F /dev/null -p "$relay_port" \
    -o IdentityFile="$ssh_dir/client_key" -o BatchMode=yes -o StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR \
    "$(id -un)@127.0.0.1:$1" "$2" >>"$work/sshfs.log" 2>&1 &
  fs_pid=$!
  wait_for_mount "$2" "sshfs (through tcpdelay to the local sshd)" \
    "$work/sshfs.log" "$work/sshd.log" "$work/tcpdelay.log"
}

# ---- the large tree -------------------------------------------------------------------------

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

# ---- the folder and its fresh copies --------------------------------------------------------

template="$work/template"   # never on the share: the fresh copies come from here
mkdir -p "$template"
case $source in
  samples) source_dir=samples source_name="sample files" ;;
  cameras) source_dir="$shared/fixtures/cameras" source_name="camera photos" ;;
  *) echo "bench.sh: no source $source" >&2; exit 2 ;;
esac
# Names may hold spaces (the camera photos are named for their cameras); the copies get plain
# names of our own.
mapfile -d '' -t originals < <(find "$source_dir" -maxdepth 1 -iname '*.jpg' -print0 | sort -z)
(( ${#originals[@]} > 0 )) || { echo "bench.sh: no JPEG files in $source_dir" >&2; exit 1; }
for ((i = 0; i < files; i++)); do
  cp "${originals[$((i % ${#originals[@]}))]}" "$template/$(printf 'bild%05d' "$i").jpg"
done

place="$work/local"
case $place_kind in
  share)
    mkdir -p "$work/backing" "$work/share"
    mount_latencyfs "$work/backing" "$work/share"
    place="$work/share"
    where="the share stand-in latencyfs.c (${delay} ms a request)"
    ;;
  sshfs)
    mkdir -p "$work/backing" "$work/share"
    mount_sshfs "$work/backing" "$work/share"
    place="$work/share"
    where="sshfs through tcpdelay.c to a local sshd (${delay} ms a round trip)"
    ;;
  local)
    where="the local disk ($(df -T "$work" | awk 'NR==2 {print $2}'))"
    ;;
esac
folder="$place/bilder"

# The copies reach the disk before a timed run starts: otherwise the run's first flush also waits
# for the writing of all the copies just made.
fresh_copies="rm -rf '$folder' && mkdir -p '$folder' && cp '$template'/*.jpg '$folder'/ && sync"
fresh() { bash -c "$fresh_copies"; }

# ---- timing ---------------------------------------------------------------------------------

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
load() { cut -d' ' -f1-3 /proc/loadavg; }

# the_command ENTRY: the shell text of a --compare entry, {} replaced by the folder.
the_command() {
  local cmd=${1#*=}
  echo "${cmd//\{\}/\'$folder\'}"
}

# ---- a mixed folder: JPEG, PNG and TIFF files (/A) -----------------------------------------------

if [[ -n $mixed ]]; then
  { command -v convert && command -v tiffset && command -v exiftool; } >/dev/null 2>&1 ||
    fail_with_packages imagemagick libtiff-tools libimage-exiftool-perl
  template="$work/mixed-template"
  made="$work/mixed-made"
  mkdir -p "$template" "$made"
  picture=(-size 800x600 plasma:fractal -depth 8 -units PixelsPerInch -density 72)
  convert -seed 1 "${picture[@]}" "$made/a.png"
  convert -seed 2 "${picture[@]}" -define png:exclude-chunk=pHYs "$made/b.png"
  convert -seed 3 "${picture[@]}" -define tiff:endian=lsb "$made/c.tif"
  convert -seed 4 "${picture[@]}" -define tiff:endian=msb "$made/d.tif"
  convert -seed 5 "${picture[@]}" -define tiff:endian=lsb "$made/e.tif"
  for tag in 282 283 296; do tiffset -u "$tag" "$made/e.tif"; done
  mapfile -d '' -t jpegs < <(find samples -maxdepth 1 -iname '*.jpg' -print0 | sort -z)
  others=("$made/a.png" "$made/b.png" "$made/c.tif" "$made/d.tif" "$made/c.tif" "$made/e.tif")
  for ((i = 0; i < files; i++)); do
    case $((i % 3)) in
      0) from=${jpegs[$((i / 3 % ${#jpegs[@]}))]} ;;
      1) from=${others[$((i / 3 % 2))]} ;;
      2) from=${others[$((2 + i / 3 % 4))]} ;;
    esac
    cp "$from" "$template/$(printf 'bild%05d' "$i").${from##*.}"
  done
  folder="$work/local/bilder"
  fresh_mixed="rm -rf '$folder' && mkdir -p '$folder' && cp '$template'/* '$folder'/ && sync"
  setter="exiftool -q -q -m -overwrite_original -P -ext jpg -ext png -ext tif \
    -IFD0:XResolution=300 -IFD0:YResolution=300 -IFD0:ResolutionUnit=inches \
    -JFIF:XResolution=300 -JFIF:YResolution=300 -JFIF:ResolutionUnit=inches \
    -PNG:PixelsPerUnitX=11811 -PNG:PixelsPerUnitY=11811 -PNG:PixelUnits=meters '$folder'"
  bash -c "$fresh_mixed"
  "$densitor" "$folder" 300 /A /X >"$work/mixed-run.txt"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
    "$(uname -sr); load $(load)"
  echo "folder: $files files ($(du -sh "$template" | cut -f1)): $(tail -3 "$work/mixed-run.txt" | tr -s ' \n' ' ')"
  correct=$(median_of "$fresh_mixed" "'$densitor' '$folder' 300 /A /X")
  recheck=$(median_of "" "'$densitor' '$folder' 300 /A /X")
  other=$(median_of "$fresh_mixed" "$setter")
  printf '%-40s %8s s\n' "densitor /A, correcting" "$correct"
  printf '%-40s %8s s\n' "densitor /A, re-check" "$recheck"
  printf '%-40s %8s s   (%s x densitor)\n' "the metadata tool, setting the same tags" "$other" \
    "$(awk -v a="$other" -v b="$correct" 'BEGIN {printf "%.1f", (b > 0) ? a / b : 0}')"
  exit 0
fi

fresh
(cd "$folder" && "$densitor" . 300 /X) >"$work/first-run.txt"
kinds=$(grep -c ' eingetragen$' "$work/first-run.txt" || true)
# The copies that grow when corrected, and those corrected in place, each alone in a folder of
# their own.
grown_template="$work/grown-template"
patched_template="$work/patched-template"
mkdir -p "$grown_template" "$patched_template"
for f in "$template"/*.jpg; do
  [[ $(stat -c %s "$f") != $(stat -c %s "$folder/${f##*/}") ]] && cp "$f" "$grown_template/"
done
sed -n 's/ \.\.\. 300 dpi eingetragen$//p' "$work/first-run.txt" | while read -r name; do
  name=${name##*/}
  [[ -e $grown_template/$name ]] || cp "$template/$name" "$patched_template/"
done
grown="$place/gewachsen"
fresh_grown="rm -rf '$grown' && mkdir -p '$grown' && cp '$grown_template'/*.jpg '$grown'/ && sync"
patched="$place/geflickt"
fresh_patched="rm -rf '$patched' && mkdir -p '$patched' && cp '$patched_template'/*.jpg '$patched'/ && sync"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(uname -sr); load at the start $(load)"
echo "folder: $files copies of the $source_name on $where, $kinds of them to correct"
echo "median of $runs runs$(command -v hyperfine >/dev/null && echo ' (hyperfine)')"
echo

floor_write=$(median_of "$fresh_copies" "'$floor' '$folder' write")
floor_read=$(median_of "" "'$floor' '$folder' read")
printf '%-34s %8s s\n' "floor, write (open, read, write 5 B)" "$floor_write"
printf '%-34s %8s s\n' "floor, read (open, read)" "$floor_read"
echo
printf '%-8s %12s %10s %12s %10s\n' workers correcting "x floor" re-check "x floor"
densitor_correct=""  # the pass the other tools are set against: default workers, else the first
for w in $workers; do
  setting="DENSITOR_WORKERS=$w"
  [[ $w == default ]] && setting="env -u DENSITOR_WORKERS"
  correct=$(median_of "$fresh_copies" "$setting '$densitor' '$folder' 300 /X")
  recheck=$(median_of "" "$setting '$densitor' '$folder' 300 /X")
  printf '%-8s %10s s %10s %10s s %10s\n' "$w" "$correct" "$(ratio "$correct" "$floor_write")" \
    "$recheck" "$(ratio "$recheck" "$floor_read")"
  [[ -z $densitor_correct || $w == default ]] && densitor_correct=$correct
done

for entry in "${compare[@]}"; do
  t=$(median_of "$fresh_copies" "$(the_command "$entry")")
  printf '%-8s %10s s %10s   (%s x densitor'"'"'s correcting pass)\n' "${entry%%=*}" "$t" \
    "$(ratio "$t" "$floor_write")" "$(ratio "$t" "$densitor_correct")"
done

grown_count=$(find "$grown_template" -name '*.jpg' | wc -l)
patched_count=$(find "$patched_template" -name '*.jpg' | wc -l)
if (( grown_count > 0 )); then
  echo
  floor_replace=$(median_of "$fresh_grown" "'$floor' '$grown' replace")
  grown_time=$(median_of "$fresh_grown" "env -u DENSITOR_WORKERS '$densitor' '$grown' 300 /X")
  printf '%s files that grow, alone: densitor %s s, plain replace one after the other %s s (%s x)\n' \
    "$grown_count" "$grown_time" "$floor_replace" "$(ratio "$grown_time" "$floor_replace")"
  rm -rf "$grown"
fi
echo
echo "load at the end of the timings $(load)"

# ---- requests to the share stand-in, by kind --------------------------------------------------

# mark_counts: asks the stand-in for its counts (SIGUSR1), waits for the block it prints and
# prints that block's SINCE_LAST column as "KIND COUNT" lines (the kinds it has served since the
# last mark), then "cpu SECONDS", the server's processor time since the last mark.
mark_counts() {
  local log="$work/latencyfs.log" before
  before=$(grep -ac '^total ' "$log" || true)
  kill -USR1 "$fs_pid"
  until (( $(grep -ac '^total ' "$log" || true) > before )); do sleep 0.02; done
  awk '/^latencyfs: requests/ {n = 0}
       NF == 3 && $2 ~ /^[0-9]+$/ && $3 > 0 {line[++n] = $1 " " $3}
       $1 == "total" {cpu = $6}
       END {for (i = 1; i <= n; i++) print line[i]; print "cpu " cpu}' "$log"
}

# count_phase FILE: the requests since the last call into FILE, summed over marks until one finds
# nothing new: the kernel sends a program's last releases (and forgets) after the program ended.
count_phase() {
  local out=$1 block
  : >"$out"
  for _ in $(seq 50); do
    sleep 0.1
    block=$(mark_counts)
    echo "$block" >>"$out"
    grep -qv '^cpu ' <<<"$block" || break
  done
}

# count_run NAME FILES PREPARE COMMAND: one run of COMMAND (over FILES files) after PREPARE (a
# shell text, or ""), its requests counted alone as the next column of the table.
phase_names=()
phase_files=()
count_run() {
  local name=$1 n=$2 prepare=$3 command=$4
  [[ -n $prepare ]] && bash -c "$prepare"
  count_phase "$work/counts/preparing"
  bash -c "$command" >/dev/null 2>&1 || true
  count_phase "$work/counts/${#phase_names[@]}"
  phase_names+=("$name")
  phase_files+=("$n")
}

# count_requests: densitor's correcting pass (default workers) and its re-check over the folder,
# its pass over the files corrected in place alone and over those that grow alone, and each
# --compare tool's run over fresh copies; prints the requests per file by kind, in all, delayed
# and waited for, and the server's processor time per request.
count_requests() {
  local entry run="env -u DENSITOR_WORKERS '$densitor'"
  mkdir -p "$work/counts"
  count_run pass "$files" "$fresh_copies" "$run '$folder' 300 /X"
  count_run re-check "$files" "" "$run '$folder' 300 /X"
  (( patched_count > 0 )) &&
    count_run "patched only" "$patched_count" "$fresh_patched" "$run '$patched' 300 /X"
  (( grown_count > 0 )) &&
    count_run "grown only" "$grown_count" "$fresh_grown" "$run '$grown' 300 /X"
  for entry in "${compare[@]}"; do
    count_run "${entry%%=*}" "$files" "$fresh_copies" "$(the_command "$entry")"
  done
  echo
  echo "requests to the share stand-in per file, densitor with its default workers:"
  local args=()
  for i in "${!phase_names[@]}"; do args+=("${phase_files[$i]}" "${phase_names[$i]}"); done
  python3 - "$work/counts" "${args[@]}" <<'PY'
import collections, os, sys
folder, pairs = sys.argv[1], sys.argv[2:]
files, names = [int(n) for n in pairs[0::2]], pairs[1::2]
phases = []
for i in range(len(names)):
    kinds, cpu = collections.Counter(), 0.0
    for line in open(os.path.join(folder, str(i))):
        kind, value = line.split()
        if kind == 'cpu':
            cpu += float(value)
        else:
            kinds[kind] += int(value)
    phases.append((kinds, cpu))
# The kinds in the order of densitor's correcting pass, the most frequent first.
order = sorted({k for kinds, _ in phases for k in kinds},
               key=lambda k: (-phases[0][0][k], -sum(p[0][k] for p in phases), k))
width = max(12, *(len(n) for n in names))
def row(label, values, form='%.2f'):
    print('  %-24s' % label + ''.join(' %*s' % (width, form % v) for v in values))
row('', names, '%s')
row('files', files, '%d')
for k in order:
    row(k, [p[0][k] / n for p, n in zip(phases, files)])
# FORGET has no answer; the stand-in delays every other kind. Of those, the program waits for
# all but RELEASE, which the kernel sends after a close has returned.
row('all', [sum(p[0].values()) / n for p, n in zip(phases, files)])
row('delayed (all but forget)',
    [(sum(p[0].values()) - p[0]['forget']) / n for p, n in zip(phases, files)])
row('waited for (not release)',
    [(sum(p[0].values()) - p[0]['forget'] - p[0]['release']) / n for p, n in zip(phases, files)])
row('server cpu us/request', [p[1] * 1e6 / max(1, sum(p[0].values())) for p in phases], '%.0f')
PY
}

if [[ $place_kind == share ]]; then
  count_requests
  exit 0
fi
[[ $place_kind == sshfs ]] && exit 0

# ---- the local disk only: system calls and one large file -----------------------------------

# Re-check system calls per file: a run over the corrected folder less a run over an empty one,
# every thread counted (strace -c -f), with one worker and with the default number.
if command -v strace >/dev/null; then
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

# One large file on the local disk: inserting a JFIF segment into it (the copy through a
# temporary file, flushed) against copying it and flushing the copy.
big="$place/gross.jpg"
bigsrc="$work/gross-vorlage.jpg"
{ cat samples/exif-ii-72.jpg; head -c $((40 * 1024 * 1024)) /dev/zero; } >"$bigsrc"
insert=$(median_of "cp '$bigsrc' '$big' && sync" "'$densitor' '$big' 300 /X")
copy=$(median_of "rm -f '$big.kopie' && sync" "dd if='$bigsrc' of='$big.kopie' bs=1M conv=fsync status=none")
echo
echo "40 MB file: insertion $insert s, copy with flush $copy s ($(ratio "$insert" "$copy") x the copy)"
