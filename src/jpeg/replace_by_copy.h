// Writing a plan that grows the file: the new content goes to a temporary file beside it, flushed
// to the disk, which then replaces the file in one step, so that the file is the old or the new
// one whatever happens.
#pragma once

#include <cstdint>
#include <span>

#include "platform/files.h"
#include "jpeg/write_guard.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

enum class Replacing { Done, Failed, WouldLoseSettings };

// The new content goes to a temporary file beside the target and replaces it in one step: killed
// at any instant or out of disk space, the target is the old or the new file. The new file gets
// what the target carries (owner, group, extended attributes, ACL, mode) while still empty;
// where the process cannot give all of it, nothing is written and WouldLoseSettings says so.
// `file` holds the target open for reading; `known` are its first bytes, read already.
Replacing InsertByReplacing(MetadataGuard& guard, platform::QuietReader& file,
                            std::span<const uint8_t> known, const WritePlan& plan);

}  // namespace densitor::jpeg
