// The resolution entries of IFD0 in the Exif APP1 segment (XResolution, YResolution and
// ResolutionUnit, in either byte order): decoded with every offset checked against the segment,
// read as ReadExifResolution reports them, and patched in place only where that wrecks nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_order.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/record_kinds.h"

namespace densitor::jpeg {

// The first APP1 segment whose identifier is "Exif" and a zero byte, whole.
extern const RecordKind kExifRecord;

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
  // What else the block is known to hold, as segment offsets: the TIFF header, the entry tables
  // of IFD0, IFD1 and the Exif, GPS and interoperability directories, the values their entries
  // point to (except IFD0's own X and Y resolution) and the thumbnail.
  std::vector<ByteRange> occupied;
};

// Decodes IFD0 of `segment` (an APP1 segment from its 0xFF, identifier already checked). All
// entries are read, so the entries count wherever they stand; the first entry of each tag with
// the right type counts.
ExifIfd0 DecodeExifIfd0(std::span<const uint8_t> segment);

// ReadExifResolution's answer from a decoded IFD0: true when there is a ResolutionUnit entry; the
// resolution in dots per inch, or 0 and 0 for any other unit.
bool ExifResolution(const ExifIfd0& ifd, int32_t& x, int32_t& y);

// Whether both rationals may be written: located, clear of everything in `occupied`, and either
// apart or at the very same place.
bool RationalsWritable(const ExifIfd0& ifd);

// The segment's bytes after WriteExifResolution's writes (unit, X rational, Y rational, in the
// file's byte order), or false with `patched` untouched when there is no ResolutionUnit entry of
// type SHORT, the rationals may not be written (RationalsWritable), or they share their place
// and X differs from Y.
bool PatchExifSegment(std::span<const uint8_t> segment, const ExifIfd0& ifd, int32_t x, int32_t y,
                      std::vector<uint8_t>& patched);

}  // namespace densitor::jpeg
