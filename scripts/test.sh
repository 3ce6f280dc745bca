#!/usr/bin/env bash
# Builds everything and runs every test suite: natively in build/, and the Windows binaries in
# build-win/ under Wine when the mingw-w64 cross compiler and Wine are installed (CI installs them
# and sets DENSITOR_REQUIRE_WINDOWS=1, so there a missing tool is an error, not a skip).
# DENSITOR_WERROR=ON turns warnings in our own code into errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0

# Names of every length Windows allows (255 UTF-16 units, up to 765 bytes of UTF-8) need a file
# system that holds them: this machine's own end at 255 bytes, and Wine keeps its names on them.
# An NTFS image mounted through ntfs-3g does (root only; CI installs ntfs-3g); both suites' tests
# make their folders in it (tests/support/scratch_mount.h), and skip those names without it.
volume=""
cleanup() {
  wineserver -k 2>/dev/null || true
  if [[ -n "$volume" ]]; then
    umount "$volume/mnt" 2>/dev/null || true
    rm -rf "$volume"
  fi
}
trap cleanup EXIT
if [[ $(id -u) == 0 ]] && command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null; then
  volume=$(mktemp -d /tmp/densitor-ntfs.XXXXXX)
  mkdir "$volume/mnt"
  if truncate -s 64M "$volume/image" && mkntfs -F -f -Q -q "$volume/image" >/dev/null 2>&1 &&
     ntfs-3g "$volume/image" "$volume/mnt"; then
    export DENSITOR_WIDE_NAME_VOLUME="$volume/mnt"
  else
    echo "test.sh: no NTFS volume for the longest Windows names; those tests skip" >&2
  fi
fi

# TIFF and PNG files from real cameras, scanners and programs, taken out of Debian packages (a
# download the first time; kept in build/real-images). Where they cannot be had their test skips;
# with DENSITOR_REQUIRE_REAL_IMAGES=1 (CI) that is an error.
if ./scripts/real-images.sh build/real-images; then
  export DENSITOR_REAL_IMAGES="$PWD/build/real-images"
elif [[ "${DENSITOR_REQUIRE_REAL_IMAGES:-0}" == 1 ]]; then
  echo "test.sh: the real TIFF and PNG files could not be had (scripts/real-images.sh)" >&2
  exit 1
else
  echo "test.sh: the real TIFF and PNG files could not be had; their test skips" >&2
fi

# The tests are switched on explicitly: the sample run may have set up build/ without them.
cmake -S . -B build -DDENSITOR_BUILD_TESTS=ON -DDENSITOR_WERROR="${DENSITOR_WERROR:-OFF}" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs" --timeout 300 </dev/null ||
  status=1

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
  if [[ "${DENSITOR_REQUIRE_WINDOWS:-0}" == 1 ]]; then
    echo "test.sh: the Windows build needs g++-mingw-w64-x86-64-posix and wine" >&2
    exit 1
  fi
  echo "test.sh: Windows build skipped (install g++-mingw-w64-x86-64-posix wine wine64 for it)"
  exit "$status"
fi

# Wine without a display or a console: one prefix per checkout under /tmp (made on first use,
# about 700 MB), kept by one persistent server that goes when this script ends.
export WINEPREFIX="/tmp/densitor-wine-$(pwd | cksum | cut -d' ' -f1)"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64 LANG=C.UTF-8
unset DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1  # create the prefix and start its services first

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DDENSITOR_WERROR="${DENSITOR_WERROR:-OFF}" \
  -DDENSITOR_BUILD_TESTS=ON >/dev/null
cmake --build build-win -j"$jobs"
# Now and then Wine fails to start a test program at all (no output, a few milliseconds); such a
# test gets up to two more runs. A test that fails on its own account fails every run.
ctest --test-dir build-win --output-on-failure --no-tests=error -j"$jobs" --timeout 300 \
  --repeat until-pass:3 </dev/null || status=1
# The same sample folder through both programs: the same bytes and the same report lines.
cmake --build build --target densitor -j"$jobs" >/dev/null
./scripts/compare-platforms.sh || status=1
exit "$status"
