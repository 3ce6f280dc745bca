#!/usr/bin/env bash
# Gathers TIFF and PNG files made by real cameras, scanners and programs into a folder, for the
# tests of the TIFF and PNG writers (tests/jpeg/real_images_test.cpp reads the folder named in
# DENSITOR_REAL_IMAGES). They come out of Debian packages that ship them as test or sample data:
# each package is downloaded with `apt-get download` (nothing is installed, no dependency pulled)
# and only the files named below are taken out of it. The packages stay in the folder's debs/, so
# a second run downloads nothing.
#
#   librust-tiff-dev   two photographs scanned from film, LZW-compressed (little-endian)
#   r-cran-satellite   satellite scanner bands and an elevation model, GeoTIFF without any
#                      resolution entries (a new IFD0 goes behind the end)
#   python3-hyperspy   microscope camera files (two pages with Exif IFDs; an RGB file) and files
#                      saved by two microscopy programs, one a big-endian stack of pages
#   gdk-pixbuf-tests   PNG files with and without pHYs, with an ICC profile, with image data cut
#                      short inside sound chunks; a TIFF with resolution entries
#   checkit-tiff       a TIFF validator's small test files, each broken in one way or valid in an
#                      unusual one (into the subfolder edge/: what cannot be written safely is
#                      to be refused untouched)
#
# Usage: scripts/real-images.sh FOLDER   (exit status 1 when a package could not be had)
set -uo pipefail
folder=${1:?usage: real-images.sh FOLDER}
mkdir -p "$folder/debs"
status=0

# download PACKAGE: into debs/; where the package lists are missing or out of date (a version
# the archive no longer has), root brings them up to date once and tries again.
updated=0
download() {
  (cd "$folder/debs" && apt-get download -q "$1" >/dev/null 2>&1) && return
  if [[ $updated == 0 && $(id -u) == 0 ]]; then
    updated=1
    apt-get update -qq >/dev/null 2>&1 || true
    (cd "$folder/debs" && apt-get download -q "$1" >/dev/null 2>&1)
  fi
}

# take [--into SUBFOLDER] PACKAGE PATH-IN-PACKAGE...: copies each file into the folder (or its
# subfolder) under its own name; a path may be a pattern for several files.
take() {
  local into=$folder
  if [[ $1 == --into ]]; then
    into=$folder/$2
    mkdir -p "$into"
    shift 2
  fi
  local package=$1
  shift
  local deb
  deb=$(ls "$folder/debs/${package}"_*.deb 2>/dev/null | head -n1)
  if [[ -z "$deb" ]]; then
    download "$package"
    deb=$(ls "$folder/debs/${package}"_*.deb 2>/dev/null | head -n1)
  fi
  if [[ -z "$deb" ]]; then
    echo "real-images.sh: could not download $package" >&2
    status=1
    return
  fi
  local unpacked
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked"
  for path in "$@"; do
    local found=("$unpacked"/$path)  # a version in the path is a pattern
    if [[ -f "${found[0]}" ]]; then
      cp "${found[@]}" "$into/"
    else
      echo "real-images.sh: $package has no $path" >&2
      status=1
    fi
  done
  rm -rf "$unpacked"
}

take librust-tiff-dev \
  usr/share/cargo/registry/tiff-*/tests/benches/kodim02-lzw.tif \
  usr/share/cargo/registry/tiff-*/tests/benches/kodim07-lzw.tif
take r-cran-satellite \
  usr/lib/R/site-library/satellite/extdata/LC08_L1TP_195025_20130707_20170503_01_T1_B1.TIF \
  usr/lib/R/site-library/satellite/extdata/LE07_L1TP_195025_20010730_20170204_01_T1_B8.TIF \
  usr/lib/R/site-library/satellite/extdata/DEM.TIF
hyperspy=usr/lib/python3/dist-packages/hyperspy/tests/io/tiff_files
take python3-hyperspy \
  "$hyperspy/olympus_SIS.tif" \
  "$hyperspy/optical_Zeiss_AxioVision_RGB.tif" \
  "$hyperspy/test_loading_image_saved_with_DM.tif" \
  "$hyperspy/test_loading_image_saved_with_imageJ_stack.tif"
pixbuf=usr/libexec/installed-tests/gdk-pixbuf
take gdk-pixbuf-tests \
  "$pixbuf/dpi.png" "$pixbuf/dpi.tiff" "$pixbuf/icc-profile.png" "$pixbuf/test-image.png" \
  "$pixbuf/premature-end.png"
checkit=usr/share/checkit_tiff
take --into edge checkit-tiff "$checkit/tiffs_should_fail/*.tif*" \
  "$checkit/tiffs_should_pass/*.tif*" "$checkit/tiffs_should_pass/bigendian/*.tif*"
exit "$status"
