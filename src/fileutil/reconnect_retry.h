// "Probe, reconnect, retry once": every probe, search, open or look-up by name that finds nothing
// reconnects the path's drive letter (a remembered network drive that shows as disconnected) and
// tries exactly once more. Paths without a drive letter are tried once.
#pragma once

#include <string>

#include "base/status.h"
#include "fileutil/paths.h"
#include "platform/file_status.h"
#include "platform/folders.h"

namespace densitor {

// Runs `attempt` (returning true on success); when it fails and `path` names a drive letter,
// calls ReconnectDrive with it (whatever that gives) and runs `attempt` once more.
template <typename Attempt>
bool RetryAfterReconnect(const std::string& path, Attempt attempt) {
  if (attempt()) return true;
  const char letter = GetDriveLetter(path);
  if (letter == 0) return false;
  ReconnectDrive(letter);
  return attempt();
}

// The directory search over `pattern` with that retry.
bool SearchWithReconnect(platform::DirectorySearch& search, const std::string& pattern,
                         FindRecord& record);

// The exact look-up of one name with that retry; the retry follows only "not found" and "not
// ready", the answers of a drive that is not there now.
Status LookUpWithReconnect(const std::string& path, bool followLink, platform::ItemInfo& info);

}  // namespace densitor
