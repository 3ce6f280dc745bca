// The structure of a JPEG header as the resolution operations need it: one walk of the segment
// chain from the start-of-image marker to the start of scan, read through a buffered,
// range-checked reader, gives a small index of where the JFIF, Exif and Adobe segments and the
// frame header lie. IFD0 of an Exif block is decoded from the segment held in memory, with every
// offset checked against the segment.
//
// A byte pair FF E0 or FF E1 inside another segment's data is never taken for a marker: only the
// chain's own marker positions count.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "base/byte_order.h"

namespace densitor::jpeg {

// How far the walk goes.
enum class WalkScope {
  // Stops as soon as the first JFIF APP0 and the first Exif APP1 are both known (readers).
  Metadata,
  // Walks to the start of scan (or end of image) so that the whole header is known (writers).
  WholeHeader,
};

// Bytes 4 to 15 of a JFIF APP0 segment: identifier, version, units, X and Y density.
constexpr std::size_t kJfifFieldsStart = 4;
constexpr std::size_t kJfifFieldsSize = 12;
constexpr std::size_t kJfifUnitsAt = 11;  // segment offset of the units byte

struct HeaderIndex {
  bool isJpeg = false;    // the file begins with FF D8
  bool complete = false;  // the chain reached SOS or EOI; every segment before lies in the file

  // The first APP0 segment whose identifier is "JFIF" and a zero byte.
  bool hasJfif = false;
  bool jfifUsable = false;  // long enough to hold units and both densities
  uint64_t jfifOffset = 0;  // file offset of its marker's 0xFF
  std::array<uint8_t, kJfifFieldsStart + kJfifFieldsSize> jfif{};  // the segment's first 16 bytes

  // The first APP1 segment whose identifier is "Exif" and a zero byte, whole, from its 0xFF.
  bool hasExif = false;
  uint64_t exifOffset = 0;
  std::vector<uint8_t> exif;

  int frameComponents = -1;  // component count of the first frame header; -1 when none was seen
  int adobeTransform = -1;   // transform byte of the first Adobe APP14; -1 when none was seen
};

// Walks the header of the stream from its current position at offset 0. The stream is read in a
// few large pieces; segments that are not needed are skipped by seeking. Leaves the stream
// position undefined.
HeaderIndex WalkHeader(std::FILE* file, WalkScope scope);

// JFIF densities as ReadJfifDensity reports them: true only for units 1 (dots per inch) with both
// densities in 60..1999.
bool JfifDensity(const HeaderIndex& index, int32_t& x, int32_t& y);

// One resolution rational of IFD0.
struct ExifRational {
  bool entry = false;    // an entry of type RATIONAL was found
  // Its count is at least 1 and the 8 value bytes lie inside the segment, clear of the TIFF header
  // and of IFD0 itself.
  bool located = false;
  std::size_t at = 0;    // segment offset of the numerator
  uint32_t numerator = 0;
  uint32_t denominator = 0;
};

// The resolution entries of IFD0 of an Exif APP1 segment.
struct ExifIfd0 {
  bool readable = false;  // TIFF header, IFD0 and its whole entry table lie inside the segment
  ByteOrder order = ByteOrder::BigEndian;
  bool hasUnit = false;   // a ResolutionUnit entry of type SHORT
  std::size_t unitAt = 0;  // segment offset of its value field
  uint16_t unit = 0;
  ExifRational x;
  ExifRational y;
};

// Decodes IFD0 of `segment` (an APP1 segment from its 0xFF, identifier already checked). All
// entries are read, so the entries count wherever they stand; the first entry of each tag with
// the right type counts.
ExifIfd0 DecodeExifIfd0(std::span<const uint8_t> segment);

// ReadExifResolution's answer from a decoded IFD0: true when there is a ResolutionUnit entry; the
// resolution in dots per inch, or 0 and 0 for any other unit.
bool ExifResolution(const ExifIfd0& ifd, int32_t& x, int32_t& y);

// The segment's bytes after WriteExifResolution's writes (unit, X rational, Y rational, in the
// file's byte order), or false with `patched` untouched when a position is unknown: no
// ResolutionUnit entry of type SHORT, or an X or Y rational that is missing, lies outside the
// segment or points into the TIFF header or IFD0 itself.
bool PatchExifSegment(std::span<const uint8_t> segment, const ExifIfd0& ifd, int32_t x, int32_t y,
                      std::vector<uint8_t>& patched);

// The 20 bytes that replace the start-of-image marker when a JFIF segment is inserted.
std::array<uint8_t, 20> InsertedJfifPrefix(int32_t x, int32_t y);

// Whether a new JFIF segment would leave the colour interpretation unchanged: the frame has one or
// three components and no Adobe APP14 declares transform 0.
bool MayInsertJfif(const HeaderIndex& index);

}  // namespace densitor::jpeg
