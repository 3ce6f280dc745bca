// The copies of the resolution that TIFF and PNG files carry besides their own fields, planned
// with the readers and patchers of the JPEG records: an Exif block (PNG's eXIf chunk), an
// image-editor resource list (TIFF tag 34377) and an XMP packet (PNG's iTXt chunk, TIFF tag 700).
// Each takes the bytes of its copy and the file offset where they lie, and adds to `edits` the
// runs that change in place.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jpeg/record_kinds.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

// The Exif block `tiff` (from its byte-order mark on) at file offset `at`: NoCopy when IFD0 has no
// resolution entries, Refused when they cannot all be written safely (PatchExifSegment). `says`
// tells whether it reads X and Y (true when there is nothing to read).
CopyPlan PlanExifCopy(std::span<const uint8_t> tiff, uint64_t at, int32_t x, int32_t y,
                      std::vector<ByteEdit>& edits, bool& says);

// The resource list `list` (resource after resource, as an APP13 segment carries it behind its
// identifier) at file offset `at`: every resolution record gets X and Y in pixels per inch.
// Refused when the list cannot be walked to its exact end or a record cannot be set.
CopyPlan PlanResourceListCopy(std::span<const uint8_t> list, uint64_t at, int32_t x, int32_t y,
                              std::vector<ByteEdit>& edits, bool& says);

// The XMP packet `packet` at file offset `at`. A packet that cannot be read is left alone
// (NoCopy), as in a JPEG file. Planned: the new packet keeps its size and the edits set it;
// where it must change its size, `grown` holds the whole new packet and no edit is added.
// Refused when a value that must change cannot be replaced.
CopyPlan PlanXmpCopy(std::span<const uint8_t> packet, uint64_t at, int32_t x, int32_t y,
                     std::vector<ByteEdit>& edits, std::vector<uint8_t>& grown, bool& says);

}  // namespace densitor::jpeg
