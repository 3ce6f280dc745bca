// Small JPEG files built byte by byte for the tests, an independent walk over a file's segments
// to tell where the bytes a write may change lie, and the readers' answers as comparable values.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "jpeg/jpeg_resolution.h"

namespace densitor::test {

// A reader's result and its two outputs. The outputs start at -1, so a reader that leaves them
// alone shows.
struct Reading {
  bool ok;
  int32_t x;
  int32_t y;
  bool operator==(const Reading&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Reading& r) {
  return os << (r.ok ? "true " : "false ") << r.x << " " << r.y;
}

inline Reading Jfif(const std::string& path) {
  Reading r{true, -1, -1};
  r.ok = ReadJfifDensity(path, r.x, r.y);
  return r;
}

inline Reading Exif(const std::string& path) {
  Reading r{true, -1, -1};
  r.ok = ReadExifResolution(path, r.x, r.y);
  return r;
}

inline Reading Combined(const std::string& path) {
  Reading r{true, -1, -1};
  r.ok = ReadJpegResolution(path, r.x, r.y);
  return r;
}

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes Text(const std::string& text, bool withZero = false) {
  Bytes bytes(text.begin(), text.end());
  if (withZero) bytes.push_back(0);
  return bytes;
}

// FF, marker, big-endian length (counting itself), data.
inline Bytes Segment(uint8_t marker, const Bytes& data) {
  const size_t length = data.size() + 2;
  return Concat({{0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)},
                 data});
}

inline Bytes JfifSegment(uint8_t units, uint16_t x, uint16_t y) {
  return Segment(0xE0, Concat({Text("JFIF", true),
                               {0x01, 0x02, units, static_cast<uint8_t>(x >> 8),
                                static_cast<uint8_t>(x), static_cast<uint8_t>(y >> 8),
                                static_cast<uint8_t>(y), 0x00, 0x00}}));
}

inline Bytes AdobeSegment(uint8_t transform) {
  return Segment(0xEE, Concat({Text("Adobe"), {0x00, 0x64, 0x00, 0x00, 0x00, 0x00, transform}}));
}

// A frame header (baseline), a scan header and a few bytes of scan data, then EOI. The components
// are numbered from 1, or named by `ids` when given.
inline Bytes FrameAndScan(uint8_t components = 3, const Bytes& ids = {}) {
  Bytes frame = {0x08, 0x00, 0x10, 0x00, 0x10, components};
  Bytes scan = {components};
  for (uint8_t c = 1; c <= components; ++c) {
    const uint8_t id = c <= ids.size() ? ids[c - 1] : c;
    frame.insert(frame.end(), {id, 0x11, 0x00});
    scan.insert(scan.end(), {id, 0x00});
  }
  scan.insert(scan.end(), {0x00, 0x3F, 0x00});
  return Concat({Segment(0xC0, frame), Segment(0xDA, scan),
                 {0x12, 0xFF, 0x00, 0xE0, 0x34, 0xFF, 0xD9}});
}

inline Bytes Jpeg(std::initializer_list<Bytes> segments, uint8_t components = 3,
                  const Bytes& ids = {}) {
  Bytes file = {0xFF, 0xD8};
  for (const Bytes& s : segments) file.insert(file.end(), s.begin(), s.end());
  Bytes tail = FrameAndScan(components, ids);
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// IFD0 of a TIFF block. A SHORT entry with count 1 holds its value in the first two bytes of the
// value field; every other value field is written as a 32-bit number.
struct IfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
};
constexpr uint16_t kXRes = 0x011A;
constexpr uint16_t kYRes = 0x011B;
constexpr uint16_t kUnit = 0x0128;
inline IfdEntry RationalAt(uint16_t tag, uint32_t offset) { return {tag, 5, 1, offset}; }
inline IfdEntry ShortValue(uint16_t tag, uint16_t value) { return {tag, 3, 1, value}; }

struct RationalValue {
  uint32_t offset;  // from the TIFF header
  uint32_t numerator;
  uint32_t denominator;
};

// Rationals usually go behind the IFD at kValues.
constexpr uint32_t kValues = 0x80;
constexpr uint32_t kX = kValues;
constexpr uint32_t kY = kValues + 8;

struct TiffLayout {
  bool littleEndian = true;
  std::vector<IfdEntry> entries;
  std::vector<RationalValue> rationals;
  uint32_t ifdOffset = 8;
  uint16_t countOverride = 0;  // when not 0: the entry count written instead of the real one
};

inline void Put(Bytes& b, size_t at, uint32_t value, int size, bool little) {
  if (b.size() < at + size) b.resize(at + size);
  for (int i = 0; i < size; ++i) {
    const int shift = little ? 8 * i : 8 * (size - 1 - i);
    b[at + i] = static_cast<uint8_t>(value >> shift);
  }
}

inline Bytes Tiff(const TiffLayout& layout) {
  const bool le = layout.littleEndian;
  Bytes t;
  t.reserve(0x100);
  Put(t, 0, le ? 0x4949 : 0x4D4D, 2, le);
  Put(t, 2, 42, 2, le);
  Put(t, 4, layout.ifdOffset, 4, le);
  size_t at = layout.ifdOffset;
  if (layout.ifdOffset < 0x10000) {
    Put(t, at, layout.countOverride ? layout.countOverride : layout.entries.size(), 2, le);
    at += 2;
    for (const IfdEntry& e : layout.entries) {
      Put(t, at, e.tag, 2, le);
      Put(t, at + 2, e.type, 2, le);
      Put(t, at + 4, e.count, 4, le);
      if (e.type == 3 && e.count == 1) {
        Put(t, at + 8, e.value, 2, le);
        Put(t, at + 10, 0, 2, le);
      } else {
        Put(t, at + 8, e.value, 4, le);
      }
      at += 12;
    }
    Put(t, at, 0, 4, le);  // no next IFD
  }
  for (const RationalValue& r : layout.rationals) {
    Put(t, r.offset, r.numerator, 4, le);
    Put(t, r.offset + 4, r.denominator, 4, le);
  }
  return t;
}

inline Bytes ExifSegment(const TiffLayout& layout) {
  return Segment(0xE1, Concat({Text("Exif", true), {0x00}, Tiff(layout)}));
}

// The usual IFD0: XResolution, YResolution and ResolutionUnit with the given values.
inline TiffLayout StandardTiff(bool littleEndian, uint32_t x, uint32_t y, uint16_t unit = 2) {
  TiffLayout layout;
  layout.littleEndian = littleEndian;
  layout.entries = {{0x010F, 2, 4, 0x00414243}, RationalAt(kXRes, kX), RationalAt(kYRes, kY),
                  ShortValue(kUnit, unit)};
  layout.rationals = {{kX, x, 1}, {kY, y, 1}};
  return layout;
}

// One segment as an independent walk sees it: marker, offset of its 0xFF and whole size.
struct SegmentInfo {
  uint8_t marker;
  size_t offset;
  size_t size;
};

// The segments from SOI to SOS (fill bytes and standalone markers allowed; bytes that are no
// marker are passed over up to the next FF that a byte other than 00 and FF follows).
inline std::vector<SegmentInfo> Segments(const Bytes& file) {
  std::vector<SegmentInfo> list;
  size_t p = 2;
  while (p + 1 < file.size()) {
    if (file[p] != 0xFF || file[p + 1] == 0x00) {
      ++p;
      continue;
    }
    while (p + 1 < file.size() && file[p + 1] == 0xFF) ++p;
    const uint8_t marker = file[p + 1];
    if (marker == 0xDA || marker == 0xD9) {
      list.push_back({marker, p, 2});
      break;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      p += 2;
      continue;
    }
    if (p + 3 >= file.size()) break;
    const size_t size = 2 + ((file[p + 2] << 8) | file[p + 3]);
    list.push_back({marker, p, size});
    p += size;
  }
  return list;
}

// Offset of the first segment with this marker whose data starts with `identifier`; npos if none.
inline size_t FindSegment(const Bytes& file, uint8_t marker, const Bytes& identifier) {
  for (const SegmentInfo& s : Segments(file)) {
    if (s.marker != marker || s.size < 4 + identifier.size()) continue;
    if (std::equal(identifier.begin(), identifier.end(), file.begin() + s.offset + 4)) {
      return s.offset;
    }
  }
  return std::string::npos;
}

// Offset of the SOS marker (npos if none).
inline size_t ScanStart(const Bytes& file) {
  for (const SegmentInfo& s : Segments(file)) {
    if (s.marker == 0xDA) return s.offset;
  }
  return std::string::npos;
}

}  // namespace densitor::test
