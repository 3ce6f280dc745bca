// The step every writer of an image file shares once its plan is made: the checks before the
// first byte (a backup standing, stamps this process cannot give back, another writer), the
// writer lock, and the way of writing the plan calls for (patch in place, replace by a new file,
// rewrite in place behind a backup).
#pragma once

#include <cstdint>
#include <span>

#include "jpeg/jpeg_writing.h"
#include "jpeg/write_context.h"
#include "jpeg/write_guard.h"
#include "jpeg/write_plan.h"
#include "platform/file_locks.h"
#include "platform/files.h"

namespace densitor::jpeg {

// One writer at a time: the lock every run honours, taken before the first byte of any write on
// the file the check read: on the check's own open file (`file`), or, where the plan writes the
// file itself (`writesTarget`), on an open for writing checked to be that very file (one open less
// to close than both: on a share each close is a request). A file another run holds, or that is no
// longer the file the check read, is left alone (OtherWriter). Where the file system takes no such
// lock the write goes on as it would without one: the look for other writers and for changes still
// stands.
WriteFailure TakeWriterLock(const WriteContext& context, MetadataGuard& guard,
                            platform::QuietReader& file, bool writesTarget,
                            platform::LockedFile& lock);

// Carries out `plan` on the guarded file, which `file` holds open for reading; `start` are its
// first bytes, read already. The writer lock goes to `lock`. A plan that grows a file with several
// links, or one whose new file could not carry its settings, is rewritten in place behind a backup
// where `rewriteInPlace` allows (JPEG files); otherwise it fails with nothing written.
WriteFailure CarryOutPlan(const WriteContext& context, MetadataGuard& guard,
                          platform::QuietReader& file, std::span<const uint8_t> start,
                          const WritePlan& plan, platform::LockedFile& lock, bool rewriteInPlace);

}  // namespace densitor::jpeg
