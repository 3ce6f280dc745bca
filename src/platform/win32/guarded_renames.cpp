// Win32 backend of guarded_renames.h. Only Win32 code belongs here.

#include "platform/guarded_renames.h"

#include "platform/win32/win32_internal.h"

namespace densitor::platform {

using namespace win32;

// The system offers no exchange of two names in one step.
Status ExchangeNames(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return Status::InvalidArgument;
  return Status::Unsupported;
}

Status RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return Status::InvalidArgument;
  std::wstring wideFrom, wideTo;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name is taken.
  const bool moved = SystemPath(from, wideFrom) && SystemPath(to, wideTo) &&
                     MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  return moved ? Status::Ok : LastError();
}

}  // namespace densitor::platform
