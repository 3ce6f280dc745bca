// The resolution records (resource 0x03ED) of an image-editor resource block (APP13): decoded
// only from a resource list that is intact, read in whole pixels per inch, and patched in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/jpeg_header.h"
#include "jpeg/record_kinds.h"

namespace densitor::jpeg {

// Every APP13 segment whose identifier is "Photoshop 3.0" and a zero byte, whole.
extern const RecordKind kResourceBlockRecord;

// A resolution record: horizontal resolution (16.16 fixed point, big-endian), its unit (2; 1 =
// pixels per inch), the width's display unit (2), then the same for the vertical resolution and
// the height.
constexpr std::size_t kResolutionRecordSize = 16;
struct ResolutionRecord {
  uint64_t at = 0;  // file offset of the record's first byte
  std::array<uint8_t, kResolutionRecordSize> bytes{};
};

// The resolution records of every resource block of the header whose resource list is intact.
std::vector<ResolutionRecord> ResolutionRecords(const HeaderIndex& index);

// The record's bytes with both resolutions set to X and Y in pixels per inch (unit 1), the display
// units of width and height as they are.
std::array<uint8_t, kResolutionRecordSize> PatchedResolutionRecord(const ResolutionRecord& record,
                                                                   int32_t x, int32_t y);

}  // namespace densitor::jpeg
