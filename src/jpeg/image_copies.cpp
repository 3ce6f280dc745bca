#include "jpeg/image_copies.h"

#include <algorithm>
#include <string_view>

#include "jpeg/exif_record.h"
#include "jpeg/joined_bytes.h"
#include "jpeg/resource_blocks.h"
#include "jpeg/xmp_record.h"
#include "jpeg/xmp_xml.h"

namespace densitor::jpeg {

namespace {

// An APP1 segment's start up to the byte-order mark: FF E1, a length, "Exif", two zero bytes.
constexpr std::size_t kExifHeadSize = 10;
// An APP13 segment's start up to its resource list: FF ED, a length, "Photoshop 3.0" and a zero.
constexpr std::string_view kBlockHead{"\xFF\xED\0\0Photoshop 3.0\0", 18};
// The most list bytes one such segment holds (its length field counts itself and the identifier).
constexpr std::size_t kMostListPerSegment = 65535 - (kBlockHead.size() - 2);

}  // namespace

CopyPlan PlanExifCopy(std::span<const uint8_t> tiff, uint64_t at, int32_t x, int32_t y,
                      std::vector<ByteEdit>& edits, bool& says) {
  says = true;
  // The block is read as the Exif segment of a JPEG file holding it: offsets count from the mark.
  std::vector<uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  const ExifIfd0 ifd = DecodeExifIfd0(segment);
  if (!ifd.readable || !ifd.hasUnit || !(ifd.x.entry || ifd.y.entry)) return CopyPlan::NoCopy;
  int32_t readX = 0;
  int32_t readY = 0;
  says = ExifResolution(ifd, readX, readY) && readX == x && readY == y;
  std::vector<uint8_t> patched;
  if (!PatchExifSegment(segment, ifd, x, y, patched)) return CopyPlan::Refused;
  AddChangedRuns(at, tiff, std::span<const uint8_t>(patched).subspan(kExifHeadSize), edits);
  return CopyPlan::Planned;
}

CopyPlan PlanResourceListCopy(std::span<const uint8_t> list, uint64_t at, int32_t x, int32_t y,
                              std::vector<ByteEdit>& edits, bool& says) {
  says = true;
  if (at < kBlockHead.size()) return CopyPlan::Refused;  // no room for the segment's head
  // The list is read as the resource block of consecutive APP13 segments holding it, each
  // standing where its part of the list lies in the file (the file offsets of the records).
  std::vector<std::vector<uint8_t>> parts;
  std::vector<HeaderSegment> segments;
  for (std::size_t from = 0; from < list.size(); from += kMostListPerSegment) {
    const std::size_t size = std::min(kMostListPerSegment, list.size() - from);
    std::vector<uint8_t>& part = parts.emplace_back(kBlockHead.begin(), kBlockHead.end());
    const std::size_t length = kBlockHead.size() - 2 + size;
    part[2] = static_cast<uint8_t>(length >> 8);
    part[3] = static_cast<uint8_t>(length & 0xFF);
    part.insert(part.end(), list.begin() + static_cast<std::ptrdiff_t>(from),
                list.begin() + static_cast<std::ptrdiff_t>(from + size));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const uint64_t partAt = at + i * kMostListPerSegment;
    segments.push_back(HeaderSegment{partAt - kBlockHead.size(), parts[i], i});
  }
  CopyPlan result = CopyPlan::NoCopy;
  for (const ResourceBlock& block : ReadResourceBlocks(segments)) {
    if (block.walk != ResourceWalk::Clean) return CopyPlan::Refused;
    for (const ResolutionResource& resource : block.resolutions) {
      if (!resource.usable) continue;
      const RecordResolution record = DecodeResolutionRecord(resource.bytes);
      if (WholePixelsPerInch(record.horizontal, record.horizontalUnit) != x ||
          WholePixelsPerInch(record.vertical, record.verticalUnit) != y) {
        says = false;
      }
      std::vector<FilePatch> patches;
      if (!PatchResolutionResource(resource, x, y, patches)) return CopyPlan::Refused;
      std::size_t from = 0;
      for (const FilePatch& patch : patches) {
        const std::span<const uint8_t> current(resource.bytes.data() + from, patch.bytes.size());
        AddChangedRuns(patch.at, current, patch.bytes, edits);
        from += patch.bytes.size();
      }
      result = CopyPlan::Planned;
    }
  }
  return result;
}

CopyPlan PlanXmpCopy(std::span<const uint8_t> packet, uint64_t at, int32_t x, int32_t y,
                     std::vector<ByteEdit>& edits, std::vector<uint8_t>& grown, bool& says) {
  says = true;
  grown.clear();
  const XmpPacketReading reading = ReadXmpPacket(packet);
  if (!reading.readable || reading.resolution.empty()) return CopyPlan::NoCopy;
  says = XmpSays(reading, x, y);
  if (says) return CopyPlan::Planned;
  std::vector<uint8_t> patched;
  if (!PatchXmpPacket(packet, reading, x, y, patched)) return CopyPlan::Refused;
  if (patched.size() == packet.size()) {
    AddChangedRuns(at, packet, patched, edits);
  } else {
    grown = std::move(patched);
  }
  return CopyPlan::Planned;
}

}  // namespace densitor::jpeg
