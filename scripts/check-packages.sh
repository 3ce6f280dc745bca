#!/usr/bin/env bash
# Tries out the packages scripts/package.sh left in build-packages/:
# - the Debian package: its contents, the stripped program unpacked from it run on a copy of a
#   sample file (correct, then check only), and its manual page rendered without warnings;
#   with --install (as root; CI) it is also installed with dpkg -i, `densitor` and
#   `man densitor` are used from the system's paths, and the package is removed again;
# - the Windows ZIP: a stripped densitor.exe, run on a copy of a sample file under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
install=0
[[ "${1:-}" == "--install" ]] && install=1

work=$(mktemp -d)
installed=0
cleanup() {
  if [[ $installed == 1 ]]; then dpkg -r densitor >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-packages.sh: $*" >&2; exit 1; }

# A copy of a sample that needs a correction; the program's two runs over it.
try_program() {  # <label> <command...>
  local label=$1
  shift
  rm -rf "$work/photo" && mkdir "$work/photo"
  cp samples/exif-mm-216.jpg "$work/photo/Foto.jpg"
  local first second
  first=$(cd "$work/photo" && "$@" Foto.jpg 300 /X </dev/null | tr -d '\r') ||
    fail "$label: the correcting run failed"
  [[ "$first" == "Foto.jpg ... 300 dpi eingetragen" ]] || fail "$label: unexpected output: $first"
  second=$(cd "$work/photo" && "$@" Foto.jpg 300 /P /X </dev/null | tr -d '\r') ||
    fail "$label: the check after the correction did not end with 0"
  [[ "$second" == "Foto.jpg ... kontrolliert" ]] || fail "$label: unexpected output: $second"
  echo "check-packages.sh: $label corrects and checks a sample file"
}

# ----- The Debian package ------------------------------------------------------------------------
debs=(build-packages/densitor_*.deb)
[[ -f "${debs[0]}" ]] || fail "no Debian package in build-packages/ (run scripts/package.sh)"
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/densitor ./usr/share/man/man1/densitor.1.gz; do
  grep -q " $path\$" <<<"$contents" || fail "$deb lacks $path"
done
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/densitor"
if readelf -S "$program" | grep -q '\.symtab\|\.debug_'; then fail "$program is not stripped"; fi
[[ "$("$program" --version)" == "DENSITOR.EXE V2.0" ]] || fail "--version gives no banner line"
try_program "the Debian package's program" "$program"
if command -v man >/dev/null; then
  page="$work/root/usr/share/man/man1/densitor.1.gz"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "the manual page gives warnings: $warnings"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' ||
    fail "the manual page does not render"
  echo "check-packages.sh: the manual page renders without warnings"
else
  echo "check-packages.sh: man is not installed; the manual page is not rendered"
fi

if [[ $install == 1 ]]; then
  [[ $(id -u) == 0 ]] || fail "--install needs root"
  dpkg -i "$deb" >/dev/null
  installed=1
  [[ "$(command -v densitor)" == /usr/bin/densitor ]] || fail "densitor is not on the PATH"
  try_program "the installed densitor" densitor
  if grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    # Slimmed-down systems tell dpkg to leave every manual page out.
    echo "check-packages.sh: this system's dpkg leaves manual pages out; man densitor not tried"
  else
    [[ "$(man -w densitor)" == /usr/share/man/man1/densitor.1.gz ]] || fail "man finds no page"
    MANWIDTH=80 man densitor 2>/dev/null | grep -q 'densitor - put a print resolution' ||
      fail "man densitor shows no page"
    echo "check-packages.sh: dpkg -i installs densitor and its manual page"
  fi
fi

# ----- The Windows ZIP ---------------------------------------------------------------------------
zips=(build-packages/densitor-*-win64.zip)
if [[ ! -f "${zips[0]}" ]]; then
  [[ "${DENSITOR_REQUIRE_WINDOWS:-0}" == 1 ]] && fail "no Windows ZIP in build-packages/"
  echo "check-packages.sh: no Windows ZIP; skipped"
  exit 0
fi
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$root/${zips[0]}")
exe=$(find "$work/zip" -name densitor.exe)
[[ -n "$exe" && $(find "$work/zip" -type f | wc -l) == 1 ]] ||
  fail "the ZIP should hold densitor.exe alone"
if x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.debug_'; then fail "$exe is not stripped"; fi
export WINEPREFIX="/tmp/densitor-wine-$(pwd | cksum | cut -d' ' -f1)"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY
mkdir -p "$WINEPREFIX"
try_program "densitor.exe from the ZIP under Wine" wine "$exe"
