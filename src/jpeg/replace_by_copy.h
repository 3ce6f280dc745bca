// Writing a plan that grows the file: the new content goes to a new file beside it through the
// safe write (fileutil/safe_write.h), flushed to the disk and read back, which then replaces the
// file in one step, so that the file is the old or the new one whatever happens.
#pragma once

#include <cstdint>
#include <span>

#include "platform/files.h"
#include "jpeg/write_context.h"
#include "jpeg/write_guard.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

enum class Replacing {
  Done,               // the new content stands in the file's place, durably (or in the batch)
  Failed,             // a file call failed or the read back differed: the file is as it was
  OtherWriter,        // another program wrote the file meanwhile: it is as that one left it
  NotDurable,         // the new content stands in the file's place, but its folder flush failed
  WouldLoseSettings,  // a new file cannot carry what the file carries: nothing was written
};

// The new content goes to a new file beside the target and replaces it in one step: killed at
// any instant or out of disk space, the target is the old or the new file. The new file gets
// what the target carries (owner, group, extended attributes, ACL, mode) while still empty;
// where the process cannot give all of it, nothing is written and WouldLoseSettings says so.
// `file` holds the target open for reading; `known` are its first bytes, read already.
Replacing InsertByReplacing(const WriteContext& context, MetadataGuard& guard,
                            platform::QuietReader& file, std::span<const uint8_t> known,
                            const WritePlan& plan);

}  // namespace densitor::jpeg
