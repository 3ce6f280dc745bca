// Win32 backend of the removal of left-behind files: an open that shares nothing, and removes the
// file when closed, fails while any other handle holds it.
// Only Win32 code belongs here.

#include "platform/temp_files.h"

#include "platform/win32/win32_internal.h"

namespace densitor::platform {

using namespace win32;

Status RemoveUnlessHeld(const std::string& path) {
  HANDLE handle = OpenPath(path, DELETE | FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING,
                           FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION ? Status::InUse : FromError(error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plainFile = GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes &
                          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  if (!plainFile) {
    // Not to be removed after all: take the removal on close back.
    FILE_DISPOSITION_INFO keep{};
    keep.DeleteFile = FALSE;
    SetFileInformationByHandle(handle, FileDispositionInfo, &keep, sizeof keep);
  }
  return CloseHandle(handle) && plainFile ? Status::Ok : Status::InvalidArgument;
}

}  // namespace densitor::platform
