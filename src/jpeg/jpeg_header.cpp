#include "jpeg/jpeg_header.h"

#include <algorithm>

#include "jpeg/byte_cursor.h"

namespace densitor::jpeg {

namespace {

// Most headers (APP segments, tables, frame header) fit into the first piece; the file is read
// further, doubling what is held, only when the walk runs out of bytes.
constexpr std::size_t kPieceSize = 64 * 1024;
// A header larger than this is not walked to its end (no real file comes near it).
constexpr std::size_t kLargestHeader = 64 * 1024 * 1024;

constexpr uint8_t kJfifIdentifier[5] = {'J', 'F', 'I', 'F', 0};
constexpr uint8_t kAdobeIdentifier[5] = {'A', 'd', 'o', 'b', 'e'};
// A segment's marker and length field, in front of its data.
constexpr std::size_t kSegmentHeadSize = 4;

bool IsFrameMarker(uint8_t marker) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Moves `in` just behind the next marker and returns its second byte; 0 with `in` failed when the
// bytes end first. Fill bytes FF before a marker are as usual; any other byte up to the next FF xx
// (xx neither FF nor a stuffed 00) is skipped and noted, and so is a "JFIF" identifier in the
// skipped stretch or in the segment before it (from `previousSegment` on).
uint8_t NextMarker(ByteCursor& in, std::span<const uint8_t> bytes, std::size_t previousSegment,
                   HeaderIndex& index) {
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
  if (!in.ok()) return 0;
  if (fillStart > gapStart) {
    index.skipped.push_back({gapStart, fillStart});
    const std::span<const uint8_t> suspect = bytes.subspan(previousSegment,
                                                           fillStart - previousSegment);
    if (std::search(suspect.begin(), suspect.end(), std::begin(kJfifIdentifier),
                    std::end(kJfifIdentifier)) != suspect.end()) {
      index.jfifMayBeHidden = true;
    }
  }
  return marker;
}

// Keeps the segment at `segmentStart`, its data `dataSize` bytes from `dataStart` on, for each
// record kind it belongs to (RecordKind: marker, identifier, first only, what is kept).
void KeepRecordSegment(std::span<const uint8_t> bytes, uint8_t marker, std::size_t segmentStart,
                       std::size_t dataStart, std::size_t dataSize, std::size_t chainIndex,
                       HeaderIndex& index) {
  for (const RecordKind* kind : RecordKinds()) {
    if (kind->marker != marker || dataSize < kind->identifier.size()) continue;
    if (kind->firstOnly && index.FirstOf(*kind) != nullptr) continue;
    const std::size_t keep =
        kind->kept == 0 ? dataSize : std::min(dataSize, kind->kept - kSegmentHeadSize);
    if (keep > bytes.size() - dataStart) continue;  // the walk runs out inside the segment
    const std::span<const uint8_t> data = bytes.subspan(dataStart, keep);
    if (!std::equal(kind->identifier.begin(), kind->identifier.end(), data.begin(),
                    [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; })) {
      continue;
    }
    index.records.push_back(
        {kind, segmentStart, {bytes.begin() + segmentStart, data.end()}, chainIndex});
  }
}

// Notes what an Adobe APP14 segment and the first frame header tell about the image's colours;
// `in` stands at the segment's data. False when the bytes ended inside what is read.
bool NoteImageSegment(ByteCursor& in, uint8_t marker, std::size_t dataSize, HeaderIndex& index) {
  if (marker == 0xEE && index.adobeTransform < 0 && dataSize >= 12) {
    // Adobe: identifier (5), version (2), flags (2 + 2), transform (1).
    const bool adobe = in.Matches(kAdobeIdentifier);
    in.Skip(6);
    const uint8_t transform = in.U8();
    if (!in.ok()) return false;
    if (adobe) index.adobeTransform = transform;
  } else if (IsFrameMarker(marker) && index.frameComponents < 0 && dataSize >= 6) {
    // Frame header: precision (1), lines (2), samples per line (2), components (1), then per
    // component its identifier, sampling factors and table.
    in.Skip(5);
    const uint8_t components = in.U8();
    if (!in.ok()) return false;
    index.frameComponents = components;
    if (components == 3 && dataSize >= 6 + 9) {
      const std::span<const uint8_t> c = in.Take(9);
      index.rgbComponentIds = in.ok() && c[0] == 'R' && c[3] == 'G' && c[6] == 'B';
    }
  }
  return true;
}

}  // namespace

std::vector<const RecordSegment*> HeaderIndex::SegmentsOf(const RecordKind& kind) const {
  std::vector<const RecordSegment*> found;
  for (const RecordSegment& segment : records) {
    if (segment.kind == &kind) found.push_back(&segment);
  }
  return found;
}

bool HeaderIndex::SkippedBehind(const RecordSegment& segment) const {
  const uint64_t end = segment.offset + segment.bytes.size();
  return std::any_of(skipped.begin(), skipped.end(),
                     [end](const ByteRange& range) { return range.begin == end; });
}

const RecordSegment* HeaderIndex::FirstOf(const RecordKind& kind) const {
  for (const RecordSegment& segment : records) {
    if (segment.kind == &kind) return &segment;
  }
  return nullptr;
}

HeaderIndex WalkHeader(std::span<const uint8_t> bytes) {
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
  std::size_t chainIndex = 0;       // of the next segment with a length
  for (;;) {
    const uint8_t marker = NextMarker(in, bytes, previousSegment, index);
    if (!in.ok()) break;
    if (marker == 0xD8) return index;                                    // not a marker here
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) {
      // An image without a scan is whole only when nothing was skipped on the way: a damaged
      // start-of-scan marker also leads, over the skipped scan data, to the end-of-image marker.
      index.complete = marker == 0xDA || index.skipped.empty();
      index.scan = marker == 0xDA;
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
    KeepRecordSegment(bytes, marker, segmentStart, dataStart, dataSize, chainIndex++, index);
    if (!NoteImageSegment(in, marker, dataSize, index)) break;
    in.Seek(dataStart);
    in.Skip(dataSize);
  }
  // The bytes ended inside a segment or before the next marker.
  index.ranOut = true;
  return index;
}

HeaderIndex WalkHeader(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return HeaderIndex{};
  // The stream is read on from where the last piece ended.
  const ReadAtFunction readOn = [file](uint64_t, uint8_t* data, std::size_t size,
                                       std::size_t& got) { got = std::fread(data, 1, size, file); };
  return WalkHeader(readOn, UINT64_MAX);
}

HeaderIndex WalkHeader(const ReadAtFunction& readAt, uint64_t fileSize) {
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
    HeaderIndex index = WalkHeader(bytes);
    if (!index.ranOut || atEnd || want >= kLargestHeader) return index;
    want *= 2;
  }
}

}  // namespace densitor::jpeg
