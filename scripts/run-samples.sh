#!/usr/bin/env bash
# Builds densitor and runs its main job on copies of the sample JPEG files: every jpg file of a
# folder tree gets 300 dpi. The copies live under build/, so the checkout stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."
# A fresh build folder is set up without the tests (no GoogleTest needed to run the program); an
# existing one keeps its settings, so the tests configured there stay on.
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build >/dev/null
else
  cmake -S . -B build -DDENSITOR_BUILD_TESTS=OFF >/dev/null
fi
cmake --build build --target densitor -j"$(nproc)" >/dev/null
rm -rf build/sample-run
mkdir -p build/sample-run/more
cp samples/*.jpg samples/*.JPG build/sample-run/
mv build/sample-run/jfif72-exif-mm-b.jpg build/sample-run/exif-ii-72.jpg build/sample-run/more/
echo "== one file: densitor build/sample-run/exif-mm-216.jpg 300 /X"
build/densitor build/sample-run/exif-mm-216.jpg 300 /X
echo "== first run: densitor build/sample-run 300 /S /X"
build/densitor build/sample-run 300 /S /X
echo "== second run: every file is now in order"
build/densitor build/sample-run 300 /S /X
