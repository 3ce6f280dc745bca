// Removing a file of ours that a killed run left behind, and only while nobody holds it. The
// writers hold each temporary file for as long as they write it (CreateTempFileBeside: POSIX an
// exclusive flock on the open file, Win32 a share mode that lets nobody else delete it), so a run
// beside a live one never takes the file that one is writing.
#pragma once

#include <string>

#include "base/status.h"

namespace densitor::platform {

// Removes the regular file `path` (a symbolic link is never followed) unless another open file
// holds it: Ok when removed, InUse when held, NotFound when nothing is there, another status when
// it could not be examined or removed.
Status RemoveUnlessHeld(const std::string& path);

}  // namespace densitor::platform
