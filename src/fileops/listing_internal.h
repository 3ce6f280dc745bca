// Shared by the fixed-table listings and the growable collections. Not part of the library's
// interface.
#pragma once

#include <cstdint>
#include <string>

#include "platform/folders.h"

namespace densitor::listing {

// folder, the separator and `last`; `last` alone for the current folder (empty folder).
std::string Pattern(const std::string& folder, const std::string& last);
// A folder that is neither a symbolic link or junction nor "." or "..".
bool IsPlainSubfolder(const FindRecord& record);
// Adds to a signed 32-bit sum that wraps as the unsigned one does.
void AddWrapping(int32_t& sum, uint32_t size);
// Whether a search that did not start left a folder unread that is there (no permission, a path
// the system refuses): what the folder holds is then missing from the listing. A folder that is
// not there, or is no folder, holds nothing to miss.
bool FolderUnread(const platform::DirectorySearch& search);

}  // namespace densitor::listing
