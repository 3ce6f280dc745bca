// The structure of a JPEG header as the resolution operations need it: one walk of the segment
// chain from the start-of-image marker to the start of scan gives a small index of where the
// segments of each resolution record (record_kinds.h) and the frame header lie. The walk reads
// through a range-checked cursor over bytes in memory, so no offset is ever followed outside them.
//
// A byte pair FF E0 or FF E1 inside another segment's data is never taken for a marker: only the
// chain's own marker positions count. Bytes behind a segment that are no marker are skipped up to
// the next marker, as decoders do; a chain that cannot be followed (a length past the end, no
// marker, no scan) leaves the index incomplete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <vector>

#include "jpeg/record_kinds.h"

namespace densitor::jpeg {

// A run of offsets [begin, end).
struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// A segment of a resolution record, as the walk kept it (RecordKind::kept).
struct RecordSegment {
  const RecordKind* kind = nullptr;
  uint64_t offset = 0;          // file offset of its marker's 0xFF
  std::vector<uint8_t> bytes;   // the segment from its 0xFF, whole or the part its kind keeps
  std::size_t chainIndex = 0;   // its position among the segments of the chain (those with a length)
};

struct HeaderIndex {
  bool isJpeg = false;    // the bytes begin with FF D8
  bool complete = false;  // the chain reached SOS or EOI; every segment before lies in the bytes
  bool ranOut = false;    // the walk stopped because the bytes ended (more of the file may help)
  bool scan = false;      // the chain reached SOS (not only EOI): the file holds an image
  uint64_t headerEnd = 0;  // when complete: the file offset just behind the SOS (or EOI) marker

  // The segments of every record kind, in file order.
  std::vector<RecordSegment> records;

  int frameComponents = -1;  // component count of the first frame header; -1 when none was seen
  bool rgbComponentIds = false;  // that frame has three components named 'R', 'G' and 'B'
  int adobeTransform = -1;   // transform byte of the first Adobe APP14; -1 when none was seen

  // Stretches of bytes between segments that are no marker, skipped up to the next marker as
  // decoders do (a segment length that is off, padding after a segment), as file offsets.
  std::vector<ByteRange> skipped;
  // "JFIF" and a zero byte stand in a skipped stretch or in the segment before one: a JFIF
  // segment may be hidden there, so none is inserted in front of it.
  bool jfifMayBeHidden = false;

  // The segments kept for `kind`, in file order.
  std::vector<const RecordSegment*> SegmentsOf(const RecordKind& kind) const;
  // The first of them; nullptr when there is none.
  const RecordSegment* FirstOf(const RecordKind& kind) const;
  // Whether bytes that are no marker were skipped right behind the segment (kept whole): its
  // length field ends it elsewhere than its content does, or it swallowed the next marker.
  bool SkippedBehind(const RecordSegment& segment) const;
};

// Walks the header held in `bytes` (a file from its offset 0, whole or its beginning).
HeaderIndex WalkHeader(std::span<const uint8_t> bytes);
// Walks the header of a file: reads its beginning, and more of it only while the walk needs more.
// Leaves the stream position undefined.
HeaderIndex WalkHeader(std::FILE* file);
// Reads up to `size` bytes of a file from `offset` on into `data` and says in `got` how many came:
// fewer only at the end of the file, or where reading failed (which ends the walk as the end does).
using ReadAtFunction =
    std::function<void(uint64_t offset, uint8_t* data, std::size_t size, std::size_t& got)>;
// The same walk over a file of `fileSize` bytes read through `readAt`: no byte beyond `fileSize`
// is asked for, so the header of a small file comes in one request, and its end needs none.
HeaderIndex WalkHeader(const ReadAtFunction& readAt, uint64_t fileSize);

}  // namespace densitor::jpeg
