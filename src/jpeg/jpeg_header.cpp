#include "jpeg/jpeg_header.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "jpeg/byte_cursor.h"
#include "jpeg/xmp_resolution.h"

namespace densitor::jpeg {

namespace {

// Most headers (APP segments, tables, frame header) fit into the first piece; the file is read
// further, doubling what is held, only when the walk runs out of bytes.
constexpr std::size_t kPieceSize = 64 * 1024;
// A header larger than this is not walked to its end (no real file comes near it).
constexpr std::size_t kLargestHeader = 64 * 1024 * 1024;

constexpr uint8_t kJfifIdentifier[5] = {'J', 'F', 'I', 'F', 0};
constexpr uint8_t kExifIdentifier[5] = {'E', 'x', 'i', 'f', 0};
constexpr uint8_t kAdobeIdentifier[5] = {'A', 'd', 'o', 'b', 'e'};
constexpr char kResourceBlockIdentifier[] = "Photoshop 3.0";  // and its zero byte
constexpr char kXmpIdentifier[] = "http://ns.adobe.com/xap/1.0/";  // and its zero byte
constexpr uint8_t kResourceSignature[4] = {'8', 'B', 'I', 'M'};
constexpr uint16_t kResolutionResource = 0x03ED;

// Whether `data` begins with `identifier` and its zero byte.
bool Identified(std::span<const uint8_t> data, const char* identifier) {
  const std::size_t size = std::strlen(identifier) + 1;
  return data.size() >= size && std::equal(data.begin(), data.begin() + size, identifier);
}

// Notes the resolution records of an image-editor resource block (its data at file offset
// `dataAt`). Each resource: "8BIM", its id (2), a name (a length byte and that many bytes, padded
// to an even size), the data size (4) and the data (padded to an even size). A list that does not
// end exactly at the segment's end, or holds another signature, counts as damaged: none of its
// records is noted.
void NoteResolutionRecords(std::span<const uint8_t> data, uint64_t dataAt, HeaderIndex& index) {
  if (!Identified(data, kResourceBlockIdentifier)) return;
  ByteCursor in(data, sizeof kResourceBlockIdentifier);
  std::vector<ResolutionRecord> found;
  while (in.ok() && in.remaining() > 0) {
    if (!in.Matches(kResourceSignature)) return;
    const uint16_t id = in.U16(ByteOrder::BigEndian);
    const uint8_t nameLength = in.U8();
    in.Skip(nameLength + ((nameLength + 1) % 2));
    const uint32_t size = in.U32(ByteOrder::BigEndian);
    const std::size_t at = in.position();
    in.Skip(size);
    if (size % 2 != 0 && in.remaining() > 0) in.Skip(1);  // the last pad byte may be missing
    if (in.ok() && id == kResolutionResource && size >= kResolutionRecordSize) {
      ResolutionRecord record;
      record.at = dataAt + at;
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), kResolutionRecordSize,
                  record.bytes.begin());
      found.push_back(record);
    }
  }
  if (!in.ok()) return;
  index.resolutionRecords.insert(index.resolutionRecords.end(), found.begin(), found.end());
}

bool IsFrameMarker(uint8_t marker) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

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
      if (size > 4 && !ownRational) ifd.occupied.push_back({value, value + size});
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

bool InDensityRange(uint32_t value) { return value >= 60 && value <= 1999; }

uint32_t DensityAt(const HeaderIndex& index, std::size_t at) {
  return (static_cast<uint32_t>(index.jfif[at]) << 8) | index.jfif[at + 1];
}

}  // namespace

HeaderIndex WalkHeader(std::span<const uint8_t> bytes, WalkScope scope) {
  HeaderIndex index;
  ByteCursor in(bytes);
  const uint8_t soi0 = in.U8();
  const uint8_t soi1 = in.U8();
  if (!in.ok() || soi0 != 0xFF || soi1 != 0xD8) {
    index.ranOut = !in.ok();
    return index;
  }
  index.isJpeg = true;

  std::size_t previousSegment = 0;  // where the segment before the next marker began (SOI first)
  static_cast<void>(scope);  // both scopes walk up to the scan
  for (;;) {
    // Fill bytes FF before a marker are as usual; any other byte up to the next FF xx (xx neither
    // FF nor a stuffed 00) is skipped.
    const std::size_t gapStart = in.position();
    std::size_t fillStart = gapStart;
    uint8_t marker = 0;
    for (uint8_t previous = 0; in.ok();) {
      const uint8_t b = in.U8();
      if (!in.ok()) break;
      if (b == 0xFF) {
        if (previous != 0xFF) fillStart = in.position() - 1;
      } else if (previous == 0xFF && b != 0x00) {
        marker = b;
        break;
      }
      previous = b;
    }
    if (!in.ok()) break;
    if (fillStart > gapStart) {
      index.skipped.push_back({gapStart, fillStart});
      const std::span<const uint8_t> suspect = bytes.subspan(previousSegment,
                                                             fillStart - previousSegment);
      if (std::search(suspect.begin(), suspect.end(), std::begin(kJfifIdentifier),
                      std::end(kJfifIdentifier)) != suspect.end()) {
        index.jfifMayBeHidden = true;
      }
    }
    if (marker == 0xD8) return index;                                    // not a marker here
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) {
      // An image without a scan is whole only when nothing was skipped on the way: a damaged
      // start-of-scan marker also leads, over the skipped scan data, to the end-of-image marker.
      index.complete = marker == 0xDA || index.skipped.empty();
      index.headerEnd = in.position();
      return index;
    }
    const std::size_t segmentStart = in.position() - 2;
    previousSegment = segmentStart;
    const uint16_t length = in.U16(ByteOrder::BigEndian);
    if (!in.ok()) break;
    if (length < 2) return index;
    const std::size_t dataSize = length - 2u;
    const std::size_t dataStart = in.position();

    if (marker == 0xE0 && !index.hasJfif && dataSize >= 5) {
      const std::size_t want = std::min(dataSize, kJfifFieldsEnd - kJfifIdentifierAt);
      const std::span<const uint8_t> fields = in.Take(want);
      if (!in.ok()) break;
      if (std::equal(fields.begin(), fields.begin() + 5, kJfifIdentifier)) {
        index.hasJfif = true;
        index.jfifUsable = dataSize >= kJfifFieldsEnd - kJfifIdentifierAt;
        index.jfifOffset = segmentStart;
        std::copy_n(bytes.begin() + segmentStart, kJfifIdentifierAt, index.jfif.begin());
        std::copy(fields.begin(), fields.end(), index.jfif.begin() + kJfifIdentifierAt);
      }
    } else if (marker == 0xE1 && !index.hasExif && dataSize >= 5) {
      if (!in.Matches(kExifIdentifier)) {
        if (!in.ok()) break;
      } else {
        in.Skip(dataSize - 5);
        if (!in.ok()) break;
        index.exif.assign(bytes.begin() + segmentStart, bytes.begin() + dataStart + dataSize);
        index.hasExif = true;
        index.exifOffset = segmentStart;
      }
    } else if (marker == 0xEE && index.adobeTransform < 0 && dataSize >= 12) {
      // Adobe: identifier (5), version (2), flags (2 + 2), transform (1).
      const bool adobe = in.Matches(kAdobeIdentifier);
      in.Skip(6);
      const uint8_t transform = in.U8();
      if (!in.ok()) break;
      if (adobe) index.adobeTransform = transform;
    } else if (IsFrameMarker(marker) && index.frameComponents < 0 && dataSize >= 6) {
      // Frame header: precision (1), lines (2), samples per line (2), components (1), then per
      // component its identifier, sampling factors and table.
      in.Skip(5);
      const uint8_t components = in.U8();
      if (!in.ok()) break;
      index.frameComponents = components;
      if (components == 3 && dataSize >= 6 + 9) {
        const std::span<const uint8_t> c = in.Take(9);
        index.rgbComponentIds = in.ok() && c[0] == 'R' && c[3] == 'G' && c[6] == 'B';
      }
    }
    if ((marker == 0xED || marker == 0xE1) && dataSize <= bytes.size() - dataStart) {
      const std::span<const uint8_t> data = bytes.subspan(dataStart, dataSize);
      if (marker == 0xED) {
        NoteResolutionRecords(data, dataStart, index);
      } else if (Identified(data, kXmpIdentifier)) {
        index.xmp.push_back({segmentStart, {bytes.begin() + static_cast<std::ptrdiff_t>(segmentStart),
                                            data.end()}});
      }
    }
    in.Seek(dataStart);
    in.Skip(dataSize);
  }
  // The bytes ended inside a segment or before the next marker.
  index.ranOut = true;
  return index;
}

HeaderIndex WalkHeader(std::FILE* file, WalkScope scope) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return HeaderIndex{};
  // The stream is read on from where the last piece ended.
  const ReadAtFunction readOn = [file](uint64_t, uint8_t* data, std::size_t size,
                                       std::size_t& got) { got = std::fread(data, 1, size, file); };
  return WalkHeader(readOn, UINT64_MAX, scope);
}

HeaderIndex WalkHeader(const ReadAtFunction& readAt, uint64_t fileSize, WalkScope scope) {
  std::vector<uint8_t> bytes;
  std::size_t want = kPieceSize;
  for (;;) {
    const std::size_t held = bytes.size();
    const uint64_t left = fileSize > held ? fileSize - held : 0;
    const std::size_t ask = static_cast<std::size_t>(std::min<uint64_t>(want - held, left));
    bytes.resize(held + ask);
    std::size_t got = 0;
    if (ask > 0) readAt(held, bytes.data() + held, ask, got);
    got = std::min(got, ask);
    bytes.resize(held + got);
    const bool atEnd = got < want - held;
    HeaderIndex index = WalkHeader(bytes, scope);
    if (!index.ranOut || atEnd || want >= kLargestHeader) return index;
    want *= 2;
  }
}

bool JfifDensity(const HeaderIndex& index, int32_t& x, int32_t& y) {
  x = 0;
  y = 0;
  if (!index.hasJfif || !index.jfifUsable) return false;
  const uint32_t units = index.jfif[kJfifUnitsAt];
  const uint32_t densityX = DensityAt(index, kJfifXDensityAt);
  const uint32_t densityY = DensityAt(index, kJfifYDensityAt);
  if (units != kUnitsDotsPerInch || !InDensityRange(densityX) || !InDensityRange(densityY)) {
    return false;
  }
  x = static_cast<int32_t>(densityX);
  y = static_cast<int32_t>(densityY);
  return true;
}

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

std::array<uint8_t, kInsertedJfifSize> InsertedJfifSegment(int32_t x, int32_t y) {
  // FF E0, length 16, identifier, version 1.02, units, densities, no thumbnail.
  std::array<uint8_t, kInsertedJfifSize> segment = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',
                                                    'I',  'F',  0x00, 0x01, 0x02};
  segment[kJfifUnitsAt] = kUnitsDotsPerInch;
  PutDensity(segment.data() + kJfifXDensityAt, x);
  PutDensity(segment.data() + kJfifYDensityAt, y);
  return segment;
}

CopyResolutions ReadCopyResolutions(const HeaderIndex& index) {
  CopyResolutions copies;
  for (const ResolutionRecord& record : index.resolutionRecords) {
    // Horizontal resolution (4), its unit (2), width unit (2); then the same vertically.
    for (const std::size_t at : {std::size_t{0}, std::size_t{8}}) {
      const uint32_t fixed = Get32(record.bytes.data() + at, ByteOrder::BigEndian);
      const uint16_t unit = Get16(record.bytes.data() + at + 4, ByteOrder::BigEndian);
      (at == 0 ? copies.horizontal : copies.vertical)
          .push_back(unit == 1 ? static_cast<int32_t>(fixed >> 16) : -1);
    }
  }
  for (const XmpSegment& xmp : index.xmp) {
    XmpResolutions(DecodeXmpResolution(xmp.segment), copies.horizontal, copies.vertical);
  }
  return copies;
}

std::array<uint8_t, kResolutionRecordSize> PatchedResolutionRecord(const ResolutionRecord& record,
                                                                   int32_t x, int32_t y) {
  std::array<uint8_t, kResolutionRecordSize> bytes = record.bytes;
  Put32(bytes.data(), ByteOrder::BigEndian, static_cast<uint32_t>(x) << 16);
  Put16(bytes.data() + 4, ByteOrder::BigEndian, 1);
  Put32(bytes.data() + 8, ByteOrder::BigEndian, static_cast<uint32_t>(y) << 16);
  Put16(bytes.data() + 12, ByteOrder::BigEndian, 1);
  return bytes;
}

bool MayInsertJfif(const HeaderIndex& index) {
  if (index.jfifMayBeHidden) return false;
  // Without a JFIF or Adobe segment, decoders take components named R, G and B for RGB.
  if (index.rgbComponentIds && index.adobeTransform < 0) return false;
  return (index.frameComponents == 1 || index.frameComponents == 3) && index.adobeTransform != 0;
}

}  // namespace densitor::jpeg
