// The structure of a JPEG header as the resolution operations need it: one walk of the segment
// chain from the start-of-image marker to the start of scan gives a small index of where the
// JFIF, Exif and Adobe segments and the frame header lie. The walk and the decoding of IFD0 read
// through a range-checked cursor over bytes in memory, so no offset is ever followed outside them.
//
// A byte pair FF E0 or FF E1 inside another segment's data is never taken for a marker: only the
// chain's own marker positions count. Bytes behind a segment that are no marker are skipped up to
// the next marker, as decoders do; a chain that cannot be followed (a length past the end, no
// marker, no scan) leaves the index incomplete.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <vector>

#include "base/byte_order.h"

namespace densitor::jpeg {

// How far the walk goes.
enum class WalkScope {
  // Everything the readers need (readers); the further copies of the resolution may stand anywhere
  // before the scan, so this walk too goes up to the start of scan.
  Metadata,
  // Walks to the start of scan (or end of image) so that the whole header is known (writers).
  WholeHeader,
};

// A JFIF APP0 segment, offsets from its marker's 0xFF: FF E0, length (2), "JFIF" and a zero
// byte, version (2), units, X density (2), Y density (2), thumbnail width and height.
constexpr std::size_t kJfifIdentifierAt = 4;
constexpr std::size_t kJfifUnitsAt = 11;
constexpr std::size_t kJfifXDensityAt = 12;
constexpr std::size_t kJfifYDensityAt = 14;
constexpr std::size_t kJfifFieldsEnd = 16;  // the bytes a patch reads and changes
constexpr uint8_t kUnitsDotsPerInch = 1;

// A density as the two bytes a JFIF segment holds: the value divided by 256, then the remainder.
inline void PutDensity(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>(value / 256);
  at[1] = static_cast<uint8_t>(value % 256);
}

// The resolution record (resource 0x03ED) of an image-editor resource block (APP13 "Photoshop
// 3.0" and a zero byte, then a list of "8BIM" resources): horizontal resolution (16.16 fixed point,
// big-endian), its unit (2; 1 = pixels per inch), the width's display unit (2), then the same for
// the vertical resolution and the height.
constexpr std::size_t kResolutionRecordSize = 16;
struct ResolutionRecord {
  uint64_t at = 0;  // file offset of the record's first byte
  std::array<uint8_t, kResolutionRecordSize> bytes{};
};

// An XMP packet's APP1 segment ("http://ns.adobe.com/xap/1.0/" and a zero byte, then the packet).
struct XmpSegment {
  uint64_t offset = 0;          // file offset of its marker's 0xFF
  std::vector<uint8_t> segment;  // the whole segment from its 0xFF
};

// A run of offsets [begin, end).
struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;
};

struct HeaderIndex {
  bool isJpeg = false;    // the bytes begin with FF D8
  bool complete = false;  // the chain reached SOS or EOI; every segment before lies in the bytes
  bool ranOut = false;    // the walk stopped because the bytes ended (more of the file may help)
  uint64_t headerEnd = 0;  // when complete: the file offset just behind the SOS (or EOI) marker

  // The first APP0 segment whose identifier is "JFIF" and a zero byte.
  bool hasJfif = false;
  bool jfifUsable = false;  // long enough to hold units and both densities
  uint64_t jfifOffset = 0;  // file offset of its marker's 0xFF
  std::array<uint8_t, kJfifFieldsEnd> jfif{};  // the segment's first 16 bytes

  // The first APP1 segment whose identifier is "Exif" and a zero byte, whole, from its 0xFF.
  bool hasExif = false;
  uint64_t exifOffset = 0;
  std::vector<uint8_t> exif;

  int frameComponents = -1;  // component count of the first frame header; -1 when none was seen
  bool rgbComponentIds = false;  // that frame has three components named 'R', 'G' and 'B'
  int adobeTransform = -1;   // transform byte of the first Adobe APP14; -1 when none was seen

  // The resolution records of every image-editor resource block whose resource list is intact.
  std::vector<ResolutionRecord> resolutionRecords;
  // Every XMP segment.
  std::vector<XmpSegment> xmp;

  // Stretches of bytes between segments that are no marker, skipped up to the next marker as
  // decoders do (a segment length that is off, padding after a segment), as file offsets.
  std::vector<ByteRange> skipped;
  // "JFIF" and a zero byte stand in a skipped stretch or in the segment before one: a JFIF
  // segment may be hidden there, so none is inserted in front of it.
  bool jfifMayBeHidden = false;
};

// Walks the header held in `bytes` (a file from its offset 0, whole or its beginning).
HeaderIndex WalkHeader(std::span<const uint8_t> bytes, WalkScope scope);
// Walks the header of a file: reads its beginning, and more of it only while the walk needs more.
// Leaves the stream position undefined.
HeaderIndex WalkHeader(std::FILE* file, WalkScope scope);
// Reads up to `size` bytes of a file from `offset` on into `data` and says in `got` how many came:
// fewer only at the end of the file, or where reading failed (which ends the walk as the end does).
using ReadAtFunction =
    std::function<void(uint64_t offset, uint8_t* data, std::size_t size, std::size_t& got)>;
// The same walk over a file of `fileSize` bytes read through `readAt`: no byte beyond `fileSize`
// is asked for, so the header of a small file comes in one request, and its end needs none.
HeaderIndex WalkHeader(const ReadAtFunction& readAt, uint64_t fileSize, WalkScope scope);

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

// The JFIF segment inserted right behind the start-of-image marker of a file that has none: 18
// bytes giving the densities in dots per inch.
constexpr std::size_t kInsertedJfifSize = 18;
std::array<uint8_t, kInsertedJfifSize> InsertedJfifSegment(int32_t x, int32_t y);

// What the further copies say: for each resolution record its horizontal and vertical resolution
// in whole pixels per inch (the integer part), or -1 where its unit is not 1 (pixels per inch);
// and what the XMP packets that can be read say (XmpResolutions).
struct CopyResolutions {
  std::vector<int32_t> horizontal;
  std::vector<int32_t> vertical;
  bool Say(int32_t x, int32_t y) const {
    return std::all_of(horizontal.begin(), horizontal.end(), [x](int32_t v) { return v == x; }) &&
           std::all_of(vertical.begin(), vertical.end(), [y](int32_t v) { return v == y; });
  }
};
CopyResolutions ReadCopyResolutions(const HeaderIndex& index);

// The record's bytes with both resolutions set to X and Y in pixels per inch (unit 1), the display
// units of width and height as they are.
std::array<uint8_t, kResolutionRecordSize> PatchedResolutionRecord(const ResolutionRecord& record,
                                                                   int32_t x, int32_t y);

// Whether a new JFIF segment would leave the colour interpretation unchanged and shadow no JFIF
// segment: the frame has one or three components, no Adobe APP14 declares transform 0, without an
// Adobe APP14 the three are not named R, G and B, and no JFIF segment may be hidden by damage.
bool MayInsertJfif(const HeaderIndex& index);

}  // namespace densitor::jpeg
