// The fuzz input of the parsers that take a header's segments: a run of segments, each from its
// 0xFF with its marker and length. The input stands for a file from offset 0; a segment whose
// length reaches past the end is given with the bytes that are left, and the run ends at the first
// position that holds no 0xFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jpeg/joined_bytes.h"

namespace densitor::test {

inline std::vector<jpeg::HeaderSegment> SegmentList(std::span<const uint8_t> file) {
  std::vector<jpeg::HeaderSegment> segments;
  std::size_t at = 0;
  while (file.size() - at >= 4 && file[at] == 0xFF) {
    const std::size_t size =
        std::min<std::size_t>(2 + (file[at + 2] << 8 | file[at + 3]), file.size() - at);
    segments.push_back(jpeg::HeaderSegment{at, file.subspan(at, size), segments.size()});
    at += size;
  }
  return segments;
}

// Whether the file pieces lie inside the data of one of `segments` from `dataAt` on.
inline bool InsideData(std::span<const jpeg::FilePiece> pieces,
                       std::span<const jpeg::HeaderSegment> segments, std::size_t dataAt) {
  for (const jpeg::FilePiece& piece : pieces) {
    bool inside = false;
    for (const jpeg::HeaderSegment& segment : segments) {
      inside = inside || (segment.bytes.size() >= dataAt && piece.at >= segment.offset + dataAt &&
                          piece.at + piece.length <= segment.offset + segment.bytes.size());
    }
    if (!inside || piece.length == 0) return false;
  }
  return true;
}

}  // namespace densitor::test
