// Small crafted JPEG files for the driver's tests: SOI, an optional JFIF segment, an optional
// Exif segment with the resolution fields, a frame, a scan and EOI.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace densitor::test {

// The values go into the segment unchecked, so a test can ask for units 0 (aspect ratio only), 1
// (dots per inch) or 2 (dots per cm).
struct Jfif {
  uint8_t units;
  uint16_t x;
  uint16_t y;
};

// Fractions are stored unreduced: 3000/10 reaches the file as those two numbers, not as 300/1.
struct Exif {
  bool littleEndian;
  uint32_t xNumerator, xDenominator;
  uint32_t yNumerator, yDenominator;
  int unit;  // -1: no ResolutionUnit entry
};

inline void Put16(std::vector<uint8_t>& out, uint16_t v, bool little) {
  if (little) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  } else {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v, bool little) {
  // The halves must swap along with their bytes: 300 becomes 2C 01 00 00 little-endian and 00 00
  // 01 2C big-endian.
  Put16(out, static_cast<uint16_t>(little ? v : v >> 16), little);
  Put16(out, static_cast<uint16_t>(little ? v >> 16 : v), little);
}

inline void PutSegment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
  out.push_back(0xFF);
  out.push_back(marker);
  // The length counts its own two bytes but not the marker, and is big-endian even around a
  // little-endian Exif block. A body over 65533 bytes would wrap it.
  Put16(out, static_cast<uint16_t>(body.size() + 2), false);
  out.insert(out.end(), body.begin(), body.end());
}

// SOI, the optional JFIF APP0 and Exif APP1, a baseline frame of three components (or four, as
// CMYK has), a scan and EOI.
inline std::vector<uint8_t> CraftJpeg(std::optional<Jfif> jfif, std::optional<Exif> exif,
                               uint8_t components = 3) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  if (jfif) {
    // Right behind SOI, this body puts the units at file offset 13, x at 14 and y at 16, where
    // tests read them.
    std::vector<uint8_t> body = {'J', 'F', 'I', 'F', 0, 1, 2, jfif->units};
    Put16(body, jfif->x, false);
    Put16(body, jfif->y, false);
    body.push_back(0);
    body.push_back(0);
    PutSegment(out, 0xE0, body);
  }
  if (exif) {
    bool le = exif->littleEndian;
    std::vector<uint8_t> tiff = {static_cast<uint8_t>(le ? 'I' : 'M'),
                                 static_cast<uint8_t>(le ? 'I' : 'M')};
    Put16(tiff, 42, le);
    Put32(tiff, 8, le);
    uint16_t count = exif->unit >= 0 ? 3 : 2;
    // Header, entry count, 12 bytes per entry and the next-directory offset come first: 50 with
    // three entries, 38 with two.
    uint32_t rationals = 8 + 2 + count * 12 + 4;
    Put16(tiff, count, le);
    Put16(tiff, 0x011A, le);
    Put16(tiff, 5, le);
    Put32(tiff, 1, le);
    Put32(tiff, rationals, le);
    Put16(tiff, 0x011B, le);
    Put16(tiff, 5, le);
    Put32(tiff, 1, le);
    Put32(tiff, rationals + 8, le);
    if (exif->unit >= 0) {
      Put16(tiff, 0x0128, le);
      Put16(tiff, 3, le);
      Put32(tiff, 1, le);
      // A 16-bit value sits in the first half of the four-byte field in both byte orders, so
      // padding follows it.
      Put16(tiff, static_cast<uint16_t>(exif->unit), le);
      Put16(tiff, 0, le);
    }
    Put32(tiff, 0, le);
    Put32(tiff, exif->xNumerator, le);
    Put32(tiff, exif->xDenominator, le);
    Put32(tiff, exif->yNumerator, le);
    Put32(tiff, exif->yDenominator, le);
    // Offsets count from the byte-order mark, so this prefix stays out of them.
    std::vector<uint8_t> body = {'E', 'x', 'i', 'f', 0, 0};
    body.insert(body.end(), tiff.begin(), tiff.end());
    PutSegment(out, 0xE1, body);
  }
  std::vector<uint8_t> frame = {8, 0, 16, 0, 16, components};
  for (uint8_t c = 1; c <= components; ++c) frame.insert(frame.end(), {c, 0x11, 0});
  PutSegment(out, 0xC0, frame);
  PutSegment(out, 0xDA, {3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0});
  // FF 00 is a stuffed data byte; the FF E1 looks like an Exif marker to code that searches past
  // the scan header.
  const uint8_t scan[] = {0x12, 0xFF, 0x00, 0xE0, 0xFF, 0xE1, 0x34, 0xFF, 0xD9};
  out.insert(out.end(), std::begin(scan), std::end(scan));
  return out;
}

}  // namespace densitor::test
