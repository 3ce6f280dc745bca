// The resolution records (resource 0x03ED) of the image-editor resource blocks (APP13): read with
// resource_blocks.h, a block over several segments in a row as one, its list walked whatever the
// signatures of its resources; read in whole pixels per inch and patched in place.
#pragma once

#include <vector>

#include "jpeg/jpeg_header.h"
#include "jpeg/record_kinds.h"
#include "jpeg/resource_blocks.h"

namespace densitor::jpeg {

// Every APP13 segment whose identifier is "Photoshop 3.0" and a zero byte, whole.
extern const RecordKind kResourceBlockRecord;

// The header's resource blocks (ReadResourceBlocks over the segments kept for them).
std::vector<ResourceBlock> HeaderResourceBlocks(const HeaderIndex& index);

// The usable resolution records of every block whose list was walked cleanly, in file order.
std::vector<ResolutionResource> ResolutionRecords(const HeaderIndex& index);

}  // namespace densitor::jpeg
