#include "jpeg/exif_record.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "jpeg/byte_cursor.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

namespace {

// Exif APP1: "Exif" and two zero bytes, then the TIFF header: byte order (2), 42 (2), IFD0
// offset (4). Offsets inside the block count from the TIFF header.
constexpr std::size_t kTiffBase = 10;
constexpr std::size_t kTiffHeaderSize = 8;
constexpr std::size_t kIfdEntrySize = 12;
constexpr std::size_t kRationalSize = 8;
// More directories than a block holds; a loop of directory offsets ends here.
constexpr std::size_t kMostDirectories = 8;

constexpr uint16_t kTagXResolution = 0x011A;
constexpr uint16_t kTagYResolution = 0x011B;
constexpr uint16_t kTagResolutionUnit = 0x0128;
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTagExifDirectory = 0x8769;
constexpr uint16_t kTagGpsDirectory = 0x8825;
constexpr uint16_t kTagInteropDirectory = 0xA005;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeRational = 5;

// Bytes per value of a TIFF field type; 0 for types this code does not know.
uint64_t TypeSize(uint16_t type) {
  static constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < std::size(kSizes) ? kSizes[type] : 0;
}

// One 12-byte directory entry.
struct IfdEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::span<const uint8_t> value;  // the 4-byte value field
};

IfdEntry ReadEntry(ByteCursor& in, ByteOrder order) {
  IfdEntry entry;
  entry.tag = in.U16(order);
  entry.type = in.U16(order);
  entry.count = in.U32(order);
  entry.value = in.Take(4);
  return entry;
}

uint32_t Value32(const IfdEntry& entry, ByteOrder order) {
  ByteCursor field(entry.value);
  return field.U32(order);
}

// A rational's 8 bytes must lie inside the segment and outside the structure that locates it: the
// TIFF header and IFD0 with its count, entries and next-IFD offset (from `ifdAt` to `ifdEnd`).
// Writing a rational there would wreck the block.
ExifRational LocateRational(std::span<const uint8_t> segment, ByteOrder order, uint32_t count,
                            uint32_t valueOffset, uint64_t ifdAt, uint64_t ifdEnd) {
  ExifRational rational;
  rational.entry = true;
  if (count == 0) return rational;
  const uint64_t at = kTiffBase + static_cast<uint64_t>(valueOffset);
  if (at < kTiffBase + kTiffHeaderSize || (at < ifdEnd && at + kRationalSize > ifdAt)) {
    return rational;
  }
  ByteCursor in(segment);
  in.Seek(at);
  const uint32_t numerator = in.U32(order);
  const uint32_t denominator = in.U32(order);
  if (!in.ok()) return rational;
  rational.located = true;
  rational.at = static_cast<std::size_t>(at);
  rational.numerator = numerator;
  rational.denominator = denominator;
  return rational;
}

// How many of a value's `size` bytes at segment offset `at` a reader sees: for a text (ASCII), those
// up to and with its terminating zero, the unused tail behind it being free (cameras declare a
// fixed length and put other values there); for any other type all of them.
uint64_t VisibleSize(std::span<const uint8_t> segment, uint16_t type, uint64_t at, uint64_t size) {
  if (type != kTypeAscii || at >= segment.size()) return size;
  const uint64_t inside = std::min<uint64_t>(size, segment.size() - at);
  const auto begin = segment.begin() + static_cast<std::ptrdiff_t>(at);
  const auto zero = std::find(begin, begin + static_cast<std::ptrdiff_t>(inside), uint8_t{0});
  if (zero == begin + static_cast<std::ptrdiff_t>(inside)) return size;
  return static_cast<uint64_t>(zero - begin) + 1;
}

// Notes in ifd.occupied the TIFF header and every directory reachable from IFD0 (its next-IFD
// link, the Exif, GPS and interoperability pointers), with the values their entries point to.
void NoteOccupied(std::span<const uint8_t> segment, uint64_t ifd0At, ExifIfd0& ifd) {
  ifd.occupied.push_back({0, kTiffBase + kTiffHeaderSize});
  std::vector<uint64_t> pending = {ifd0At};
  std::vector<uint64_t> seen;
  while (!pending.empty() && seen.size() < kMostDirectories) {
    const uint64_t at = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
    seen.push_back(at);
    ByteCursor in(segment);
    in.Seek(at);
    const uint16_t count = in.U16(ifd.order);
    if (!in.ok()) continue;
    ifd.occupied.push_back({at, at + 2 + uint64_t{count} * kIfdEntrySize + 4});
    uint64_t thumbnailAt = 0;
    uint64_t thumbnailLength = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const IfdEntry entry = ReadEntry(in, ifd.order);
      if (!in.ok()) break;
      const uint64_t value = kTiffBase + uint64_t{Value32(entry, ifd.order)};
      const uint64_t size = TypeSize(entry.type) * entry.count;
      const bool ownRational =
          at == ifd0At && (entry.tag == kTagXResolution || entry.tag == kTagYResolution);
      if (size > 4 && !ownRational) {
        ifd.occupied.push_back({value, value + VisibleSize(segment, entry.type, value, size)});
      }
      if (entry.tag == kTagExifDirectory || entry.tag == kTagGpsDirectory ||
          entry.tag == kTagInteropDirectory) {
        pending.push_back(value);
      } else if (entry.tag == kTagThumbnailOffset) {
        thumbnailAt = value;
      } else if (entry.tag == kTagThumbnailLength) {
        thumbnailLength = Value32(entry, ifd.order);
      }
    }
    if (thumbnailAt != 0 && thumbnailLength != 0) {
      ifd.occupied.push_back({thumbnailAt, thumbnailAt + thumbnailLength});
    }
    if (at == ifd0At) {
      const uint32_t next = in.U32(ifd.order);
      if (in.ok() && next != 0) pending.push_back(kTiffBase + uint64_t{next});
    }
  }
}

bool Overlap(uint64_t at, uint64_t size, const ByteRange& range) {
  return at < range.end && range.begin < at + size;
}

bool RationalWritable(const ExifIfd0& ifd, const ExifRational& rational) {
  if (!rational.located) return false;
  return std::none_of(ifd.occupied.begin(), ifd.occupied.end(), [&](const ByteRange& range) {
    return Overlap(rational.at, kRationalSize, range);
  });
}

int32_t RationalValue(const ExifRational& rational) {
  if (!rational.located) return 0;
  const uint32_t value = rational.denominator == 0 ? rational.numerator
                                                   : rational.numerator / rational.denominator;
  return static_cast<int32_t>(value);
}

void Read(const HeaderIndex& index, ResolutionReport& report) {
  const RecordSegment* segment = index.FirstOf(kExifRecord);
  if (segment == nullptr) return;
  report.exifRead = ExifResolution(DecodeExifIfd0(segment->bytes), report.exifX, report.exifY);
}

// Whether IFD0 holds a resolution to set: a ResolutionUnit entry (without one, ReadExifResolution
// answers false) and an XResolution or YResolution entry. A unit alone states no resolution.
bool HasResolution(const ExifIfd0& ifd) {
  return ifd.readable && ifd.hasUnit && (ifd.x.entry || ifd.y.entry);
}

// A block whose fields cannot all be written safely (PatchExifSegment) cannot be set; nor can one
// whose segment's length disagrees with its bytes, whatever it holds.
CopyPlan Plan(const HeaderIndex& index, int32_t x, int32_t y, WritePlan& plan) {
  const RecordSegment* segment = index.FirstOf(kExifRecord);
  if (segment == nullptr) return CopyPlan::NoCopy;
  if (index.SkippedBehind(*segment)) return CopyPlan::Refused;
  const ExifIfd0 ifd = DecodeExifIfd0(segment->bytes);
  if (!HasResolution(ifd)) return CopyPlan::NoCopy;
  std::vector<uint8_t> patched;
  if (!PatchExifSegment(segment->bytes, ifd, x, y, patched)) return CopyPlan::Refused;
  AddChangedRuns(segment->offset, segment->bytes, patched, plan.edits);
  return CopyPlan::Planned;
}

bool Says(const HeaderIndex& index, int32_t x, int32_t y) {
  const RecordSegment* segment = index.FirstOf(kExifRecord);
  if (segment == nullptr) return true;
  if (index.SkippedBehind(*segment)) return false;
  const ExifIfd0 ifd = DecodeExifIfd0(segment->bytes);
  if (!HasResolution(ifd)) return true;
  int32_t readX = 0;
  int32_t readY = 0;
  return ExifResolution(ifd, readX, readY) && readX == x && readY == y;
}

bool Holds(const HeaderIndex& written, int32_t x, int32_t y) {
  const RecordSegment* segment = written.FirstOf(kExifRecord);
  if (segment == nullptr) return false;
  const ExifIfd0 ifd = DecodeExifIfd0(segment->bytes);
  const auto holds = [](const ExifRational& r, int32_t value) {
    return r.located && r.numerator == static_cast<uint32_t>(value) && r.denominator == 1;
  };
  return ifd.readable && ifd.hasUnit && ifd.unit == 2 && holds(ifd.x, x) && holds(ifd.y, y);
}

}  // namespace

const RecordKind kExifRecord = {
    .marker = 0xE1,
    .identifier = std::string_view("Exif\0", 5),
    .firstOnly = true,
    .kept = 0,
    .target = &Targets::exif,
    .read = Read,
    .plan = Plan,
    .says = Says,
    .holds = Holds,
};

ExifIfd0 DecodeExifIfd0(std::span<const uint8_t> segment) {
  ExifIfd0 ifd;
  ByteCursor in(segment);
  in.Seek(kTiffBase);
  if (!in.Has(kTiffHeaderSize)) return ifd;
  const std::span<const uint8_t> mark = in.Take(2);
  ifd.order = (mark[0] == 0x49 && mark[1] == 0x49) ? ByteOrder::LittleEndian
                                                   : ByteOrder::BigEndian;
  in.Skip(2);
  const uint64_t ifdAt = kTiffBase + uint64_t{in.U32(ifd.order)};
  in.Seek(ifdAt);
  const uint32_t count = in.U16(ifd.order);
  if (!in.Has(uint64_t{count} * kIfdEntrySize)) return ifd;
  ifd.readable = true;
  const uint64_t ifdEnd = ifdAt + 2 + uint64_t{count} * kIfdEntrySize + 4;

  for (uint32_t i = 0; i < count; ++i) {
    const IfdEntry entry = ReadEntry(in, ifd.order);
    if (entry.tag == kTagXResolution && entry.type == kTypeRational && !ifd.x.entry) {
      ifd.x = LocateRational(segment, ifd.order, entry.count, Value32(entry, ifd.order), ifdAt,
                             ifdEnd);
    } else if (entry.tag == kTagYResolution && entry.type == kTypeRational && !ifd.y.entry) {
      ifd.y = LocateRational(segment, ifd.order, entry.count, Value32(entry, ifd.order), ifdAt,
                             ifdEnd);
    } else if (entry.tag == kTagResolutionUnit && entry.type == kTypeShort && !ifd.hasUnit) {
      ByteCursor field(entry.value);
      ifd.hasUnit = true;
      ifd.unitAt = in.position() - 4;
      ifd.unit = field.U16(ifd.order);
    }
  }
  NoteOccupied(segment, ifdAt, ifd);
  return ifd;
}

bool ExifResolution(const ExifIfd0& ifd, int32_t& x, int32_t& y) {
  x = 0;
  y = 0;
  if (!ifd.readable || !ifd.hasUnit) return false;
  if (ifd.unit == 2) {
    x = RationalValue(ifd.x);
    y = RationalValue(ifd.y);
  }
  return true;
}

bool RationalsWritable(const ExifIfd0& ifd) {
  if (!RationalWritable(ifd, ifd.x) || !RationalWritable(ifd, ifd.y)) return false;
  return ifd.x.at == ifd.y.at || !Overlap(ifd.x.at, kRationalSize, {ifd.y.at, ifd.y.at + 8});
}

bool PatchExifSegment(std::span<const uint8_t> segment, const ExifIfd0& ifd, int32_t x, int32_t y,
                      std::vector<uint8_t>& patched) {
  if (!ifd.readable || !ifd.hasUnit || !RationalsWritable(ifd)) return false;
  if (ifd.x.at == ifd.y.at && x != y) return false;  // one place holds one value
  patched.assign(segment.begin(), segment.end());
  Put16(patched.data() + ifd.unitAt, ifd.order, 2);
  Put32(patched.data() + ifd.x.at, ifd.order, static_cast<uint32_t>(x));
  Put32(patched.data() + ifd.x.at + 4, ifd.order, 1);
  Put32(patched.data() + ifd.y.at, ifd.order, static_cast<uint32_t>(y));
  Put32(patched.data() + ifd.y.at + 4, ifd.order, 1);
  return true;
}

}  // namespace densitor::jpeg
