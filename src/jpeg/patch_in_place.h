// Writing a plan that only changes bytes inside existing segments: the edits go into the file
// itself, and when anything fails, the old bytes are written back.
#pragma once

#include <cstdint>
#include <span>

#include "fileutil/file_calls.h"
#include "jpeg/write_guard.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

// Patches the plan's edits into the guarded file, puts them on the disk, reads its header back and
// gives the file its stamps back through the open file. Edits close together go out in one write,
// with the bytes between them taken from `known` (the file's bytes from its start, as read for
// the plan). False when an open, write, flush, read back or close failed; the old bytes are then
// written back as far as the file lets them.
bool PatchInPlace(const FileCalls& calls, MetadataGuard& guard, const WritePlan& plan,
                  std::span<const uint8_t> known);

}  // namespace densitor::jpeg
