#include "jpeg/jpeg_header.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace densitor::jpeg {

namespace {

// Most headers (APP segments, tables, frame header) fit into the first piece; a large ICC profile
// or thumbnail is skipped by seeking, not read.
constexpr std::size_t kPieceSize = 64 * 1024;

// Reads a stream in large pieces and hands out bytes at a logical position. A read that would go
// past the end of the file fails; skipping only moves the position, so a skip past the end shows
// when the next byte is wanted.
class HeaderReader {
 public:
  // The stream must stand at offset 0.
  explicit HeaderReader(std::FILE* file) : file_(file), piece_(kPieceSize) {}

  bool Read(uint8_t* out, std::size_t count) {
    while (count > 0) {
      if (position_ < pieceStart_ || position_ >= pieceStart_ + pieceSize_) {
        if (!Fill()) return false;
      }
      const std::size_t at = static_cast<std::size_t>(position_ - pieceStart_);
      const std::size_t take = std::min(count, pieceSize_ - at);
      std::memcpy(out, piece_.data() + at, take);
      out += take;
      count -= take;
      position_ += take;
    }
    return true;
  }

  bool ReadByte(uint8_t& value) { return Read(&value, 1); }

  bool Skip(uint64_t count) {
    if (count > UINT64_MAX - position_) return false;
    position_ += count;
    return true;
  }

  uint64_t Position() const { return position_; }

 private:
  bool Fill() {
    if (position_ != streamAt_) {
      // std::fseek takes a long; a header beyond that range is not read (never reached by a
      // real file).
      if (position_ > static_cast<uint64_t>(LONG_MAX)) return false;
      if (std::fseek(file_, static_cast<long>(position_), SEEK_SET) != 0) return false;
      streamAt_ = position_;
    }
    const std::size_t got = std::fread(piece_.data(), 1, piece_.size(), file_);
    pieceStart_ = position_;
    pieceSize_ = got;
    streamAt_ += got;
    return got > 0;
  }

  std::FILE* file_;
  std::vector<uint8_t> piece_;
  uint64_t pieceStart_ = 0;
  std::size_t pieceSize_ = 0;
  uint64_t position_ = 0;
  uint64_t streamAt_ = 0;
};

bool IsFrameMarker(uint8_t marker) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Segment layout: FF, marker, two length bytes (counting themselves and the data), data.
constexpr std::size_t kSegmentDataStart = 4;
// Exif APP1: "Exif" and two zero bytes, then the TIFF header: byte order (2), 42 (2), IFD0
// offset (4). Offsets inside the block count from the TIFF header.
constexpr std::size_t kTiffBase = 10;
constexpr std::size_t kTiffHeaderSize = 8;
constexpr std::size_t kIfdEntrySize = 12;

constexpr uint16_t kTagXResolution = 0x011A;
constexpr uint16_t kTagYResolution = 0x011B;
constexpr uint16_t kTagResolutionUnit = 0x0128;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeRational = 5;

// A rational's 8 bytes must lie inside the segment and outside the structure that locates it: the
// TIFF header and IFD0 with its count, entries and next-IFD offset (from `ifdAt` to `ifdEnd`).
// Writing a rational there would wreck the block.
ExifRational LocateRational(std::span<const uint8_t> segment, ByteOrder order, uint32_t count,
                            uint32_t valueOffset, uint64_t ifdAt, uint64_t ifdEnd) {
  ExifRational rational;
  rational.entry = true;
  if (count == 0) return rational;
  const uint64_t at = kTiffBase + static_cast<uint64_t>(valueOffset);
  if (at + 8 > segment.size()) return rational;
  if (at < kTiffBase + kTiffHeaderSize || (at < ifdEnd && at + 8 > ifdAt)) return rational;
  rational.located = true;
  rational.at = static_cast<std::size_t>(at);
  rational.numerator = Get32(segment.data() + at, order);
  rational.denominator = Get32(segment.data() + at + 4, order);
  return rational;
}

int32_t RationalValue(const ExifRational& rational) {
  if (!rational.located) return 0;
  const uint32_t value = rational.denominator == 0 ? rational.numerator
                                                   : rational.numerator / rational.denominator;
  return static_cast<int32_t>(value);
}

bool InDensityRange(uint32_t value) { return value >= 60 && value <= 1999; }

}  // namespace

HeaderIndex WalkHeader(std::FILE* file, WalkScope scope) {
  HeaderIndex index;
  HeaderReader in(file);
  uint8_t soi[2];
  if (!in.Read(soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return index;
  index.isJpeg = true;

  for (;;) {
    if (scope == WalkScope::Metadata && index.hasJfif && index.hasExif) return index;
    uint8_t prefix = 0;
    if (!in.ReadByte(prefix) || prefix != 0xFF) return index;
    uint8_t marker = 0xFF;
    while (marker == 0xFF) {  // fill bytes
      if (!in.ReadByte(marker)) return index;
    }
    if (marker == 0x00 || marker == 0xD8) return index;                  // not a marker here
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) {
      index.complete = true;
      return index;
    }

    const uint64_t segmentStart = in.Position() - 2;
    uint8_t lengthBytes[2];
    if (!in.Read(lengthBytes, 2)) return index;
    const uint32_t length = static_cast<uint32_t>((lengthBytes[0] << 8) | lengthBytes[1]);
    if (length < 2) return index;
    const uint32_t dataSize = length - 2;
    uint32_t consumed = 0;

    if (marker == 0xE0 && !index.hasJfif && dataSize >= 5) {
      // JFIF: identifier (5), version (2), units (1), X density (2), Y density (2).
      const uint32_t want = std::min<uint32_t>(dataSize, kJfifFieldsSize);
      if (!in.Read(index.jfif.data() + kJfifFieldsStart, want)) return index;
      consumed = want;
      if (std::memcmp(index.jfif.data() + kJfifFieldsStart, "JFIF", 5) == 0) {
        index.hasJfif = true;
        index.jfifUsable = dataSize >= kJfifFieldsSize;
        index.jfifOffset = segmentStart;
        index.jfif[0] = 0xFF;
        index.jfif[1] = marker;
        index.jfif[2] = lengthBytes[0];
        index.jfif[3] = lengthBytes[1];
      } else {
        index.jfif.fill(0);
      }
    } else if (marker == 0xE1 && !index.hasExif && dataSize >= 5) {
      uint8_t identifier[5];
      if (!in.Read(identifier, 5)) return index;
      consumed = 5;
      if (std::memcmp(identifier, "Exif", 5) == 0) {
        index.exif.resize(kSegmentDataStart + dataSize);
        index.exif[0] = 0xFF;
        index.exif[1] = marker;
        index.exif[2] = lengthBytes[0];
        index.exif[3] = lengthBytes[1];
        std::memcpy(index.exif.data() + kSegmentDataStart, identifier, 5);
        if (!in.Read(index.exif.data() + kSegmentDataStart + 5, dataSize - 5)) {
          index.exif.clear();
          return index;
        }
        consumed = dataSize;
        index.hasExif = true;
        index.exifOffset = segmentStart;
      }
    } else if (marker == 0xEE && index.adobeTransform < 0 && dataSize >= 12) {
      // Adobe: identifier (5), version (2), flags (2 + 2), transform (1).
      uint8_t adobe[12];
      if (!in.Read(adobe, sizeof adobe)) return index;
      consumed = sizeof adobe;
      if (std::memcmp(adobe, "Adobe", 5) == 0) index.adobeTransform = adobe[11];
    } else if (IsFrameMarker(marker) && index.frameComponents < 0 && dataSize >= 6) {
      // Frame header: precision (1), lines (2), samples per line (2), components (1).
      uint8_t frame[6];
      if (!in.Read(frame, sizeof frame)) return index;
      consumed = sizeof frame;
      index.frameComponents = frame[5];
    }
    if (!in.Skip(dataSize - consumed)) return index;
  }
}

bool JfifDensity(const HeaderIndex& index, int32_t& x, int32_t& y) {
  x = 0;
  y = 0;
  if (!index.hasJfif || !index.jfifUsable) return false;
  const uint8_t* f = index.jfif.data();
  const uint32_t units = f[kJfifUnitsAt];
  const uint32_t densityX = (static_cast<uint32_t>(f[12]) << 8) | f[13];
  const uint32_t densityY = (static_cast<uint32_t>(f[14]) << 8) | f[15];
  if (units != 1 || !InDensityRange(densityX) || !InDensityRange(densityY)) return false;
  x = static_cast<int32_t>(densityX);
  y = static_cast<int32_t>(densityY);
  return true;
}

ExifIfd0 DecodeExifIfd0(std::span<const uint8_t> segment) {
  ExifIfd0 ifd;
  if (segment.size() < kTiffBase + kTiffHeaderSize) return ifd;
  const uint8_t* s = segment.data();
  ifd.order = (s[kTiffBase] == 0x49 && s[kTiffBase + 1] == 0x49) ? ByteOrder::LittleEndian
                                                                 : ByteOrder::BigEndian;
  const uint64_t ifdAt = kTiffBase + static_cast<uint64_t>(Get32(s + kTiffBase + 4, ifd.order));
  if (ifdAt + 2 > segment.size()) return ifd;
  const uint32_t count = Get16(s + ifdAt, ifd.order);
  if (ifdAt + 2 + static_cast<uint64_t>(count) * kIfdEntrySize > segment.size()) return ifd;
  ifd.readable = true;
  const uint64_t ifdEnd = ifdAt + 2 + static_cast<uint64_t>(count) * kIfdEntrySize + 4;

  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = static_cast<std::size_t>(ifdAt + 2 + i * kIfdEntrySize);
    const uint16_t tag = Get16(s + entry, ifd.order);
    const uint16_t type = Get16(s + entry + 2, ifd.order);
    const uint32_t valueCount = Get32(s + entry + 4, ifd.order);
    const uint32_t value = Get32(s + entry + 8, ifd.order);
    if (tag == kTagXResolution && type == kTypeRational && !ifd.x.entry) {
      ifd.x = LocateRational(segment, ifd.order, valueCount, value, ifdAt, ifdEnd);
    } else if (tag == kTagYResolution && type == kTypeRational && !ifd.y.entry) {
      ifd.y = LocateRational(segment, ifd.order, valueCount, value, ifdAt, ifdEnd);
    } else if (tag == kTagResolutionUnit && type == kTypeShort && !ifd.hasUnit) {
      ifd.hasUnit = true;
      ifd.unitAt = entry + 8;
      ifd.unit = Get16(s + entry + 8, ifd.order);
    }
  }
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

bool PatchExifSegment(std::span<const uint8_t> segment, const ExifIfd0& ifd, int32_t x, int32_t y,
                      std::vector<uint8_t>& patched) {
  if (!ifd.readable || !ifd.hasUnit || !ifd.x.located || !ifd.y.located) return false;
  patched.assign(segment.begin(), segment.end());
  // In this order, so overlapping fields end up as successive writes would leave them.
  Put16(patched.data() + ifd.unitAt, ifd.order, 2);
  Put32(patched.data() + ifd.x.at, ifd.order, static_cast<uint32_t>(x));
  Put32(patched.data() + ifd.x.at + 4, ifd.order, 1);
  Put32(patched.data() + ifd.y.at, ifd.order, static_cast<uint32_t>(y));
  Put32(patched.data() + ifd.y.at + 4, ifd.order, 1);
  return true;
}

std::array<uint8_t, 20> InsertedJfifPrefix(int32_t x, int32_t y) {
  return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02, 0x01,
          static_cast<uint8_t>(x / 256), static_cast<uint8_t>(x % 256),
          static_cast<uint8_t>(y / 256), static_cast<uint8_t>(y % 256), 0x00, 0x00};
}

bool MayInsertJfif(const HeaderIndex& index) {
  return (index.frameComponents == 1 || index.frameComponents == 3) && index.adobeTransform != 0;
}

}  // namespace densitor::jpeg
