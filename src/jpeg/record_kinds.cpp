#include "jpeg/record_kinds.h"

#include "jpeg/exif_record.h"
#include "jpeg/jfif_record.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/resource_block_record.h"
#include "jpeg/xmp_extension.h"
#include "jpeg/xmp_record.h"

namespace densitor::jpeg {

namespace {

// The order is that of the writes: the Exif fields first, then the further copies, the JFIF
// densities last (WriteExifResolution followed by WriteJfifDensity). The report lists the copies
// in this order too.
// The pieces of XMP extensions are read and set with the main packet that names them.
constexpr const RecordKind* kKinds[] = {&kExifRecord, &kResourceBlockRecord, &kXmpRecord,
                                        &kXmpExtensionRecord, &kJfifRecord};

}  // namespace

std::span<const RecordKind* const> RecordKinds() { return kKinds; }

void ReadRecords(const HeaderIndex& index, ResolutionReport& report) {
  report = ResolutionReport{};
  for (const RecordKind* kind : RecordKinds()) kind->read(index, report);
}

bool RecordsSay(const HeaderIndex& index, int32_t x, int32_t y) {
  if (!index.isJpeg || !index.complete || !index.scan) return false;
  for (const RecordKind* kind : RecordKinds()) {
    if (!kind->says(index, x, y)) return false;
  }
  return true;
}

}  // namespace densitor::jpeg
