#!/usr/bin/env bash
# Builds the packages into build-packages/: the Debian package of the native program
# (densitor_<version>_<arch>.deb, program and manual page, stripped) and the Windows ZIP
# (densitor-<version>-win64.zip, a stripped densitor.exe) from the mingw-w64 cross build.
# Without the cross compiler the ZIP is skipped, unless DENSITOR_REQUIRE_WINDOWS=1 (CI), where
# that is an error. scripts/check-packages.sh tries both packages out.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
out=build-packages
rm -rf "$out"
mkdir -p "$out"

# Release builds of the program alone, in folders of their own, with the build type the tests run.
cmake -S . -B build-package -DDENSITOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-package -j"$jobs" >/dev/null
(cd build-package && cpack -B "$(pwd)/../$out" >/dev/null)

if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  cmake -S . -B build-package-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DDENSITOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-package-win -j"$jobs" >/dev/null
  (cd build-package-win && cpack -B "$(pwd)/../$out" >/dev/null)
elif [[ "${DENSITOR_REQUIRE_WINDOWS:-0}" == 1 ]]; then
  echo "package.sh: the Windows ZIP needs g++-mingw-w64-x86-64-posix" >&2
  exit 1
else
  echo "package.sh: Windows ZIP skipped (install g++-mingw-w64-x86-64-posix for it)"
fi

rm -rf "$out/_CPack_Packages"
ls -1 "$out"/*.deb "$out"/*.zip 2>/dev/null
