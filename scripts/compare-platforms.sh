#!/usr/bin/env bash
# The folder of sample files, with a subfolder and names beyond any ANSI code page added, run once
# by the Linux program (build/densitor) and once by the Windows program under Wine
# (build-win/densitor.exe): every file must come out byte-identical, and the report must hold the
# same lines apart from the path separator and the line ends. The order of the lines is each
# system's directory order, so the lines are compared sorted. scripts/test.sh runs this after
# both suites; run alone, it needs both programs built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
for program in build/densitor build-win/densitor.exe; do
  [[ -x "$program" || -f "$program" ]] || { echo "compare-platforms.sh: $program is missing" >&2; exit 1; }
done
if [[ -z "${WINEPREFIX:-}" ]]; then
  export WINEPREFIX="/tmp/densitor-wine-$(pwd | cksum | cut -d' ' -f1)"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  unset DISPLAY
fi
export LANG=C.UTF-8  # Wine passes non-ASCII names between the two worlds only under UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sub=$'Unterordner \xce\xbc'
named=$'\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe \xe5\x86\x99\xe7\x9c\x9f \xf0\x9f\x8c\xb4.jpg'
for side in linux windows; do
  mkdir -p "$work/$side/samples/$sub"
  cp samples/*.jpg samples/*.JPG "$work/$side/samples/"
  mv "$work/$side/samples/jfif72-exif-mm-b.jpg" "$work/$side/samples/$sub/"
  cp samples/exif-mm-216.jpg "$work/$side/samples/$sub/$named"
done

(cd "$work/linux" && "$root/build/densitor" samples 300 /S /X >report.txt)
(cd "$work/windows" && wine "$root/build-win/densitor.exe" samples 300 /S /X </dev/null >report.txt)

status=0
if ! diff -r "$work/linux/samples" "$work/windows/samples"; then
  echo "compare-platforms.sh: the files differ" >&2
  status=1
fi
normalise() { tr -d '\r' <"$1" | tr '\\' '/' | sort; }
if ! diff <(normalise "$work/linux/report.txt") <(normalise "$work/windows/report.txt"); then
  echo "compare-platforms.sh: the reports differ" >&2
  status=1
fi
lines=$(grep -c ' \.\.\. ' "$work/linux/report.txt" || true)
grep -q "$named ... 300 dpi eingetragen" "$work/windows/report.txt" ||
  { echo "compare-platforms.sh: the Windows report lacks $named" >&2; status=1; }
[[ $status == 0 ]] && echo "compare-platforms.sh: same files and the same $lines report lines"
exit "$status"
