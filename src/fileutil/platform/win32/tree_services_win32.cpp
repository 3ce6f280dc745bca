// Win32 backend of the folder-tree services. Only Win32 and C run-time code belongs here.

#include "fileutil/platform/tree_services.h"

#include "fileutil/platform/win32/win32_internal.h"

#include <io.h>

#include <vector>

namespace densitor::platform {

bool IsRootOfFileSystem(const std::string& text) {
  if (text.empty()) return false;
  // A bare drive stands for its root here, as everywhere in the library.
  const std::string path = text.size() == 2 && text[1] == ':' ? text + '\\' : text;
  DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::vector<char> full(needed + 1);
  DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                    nullptr);
  if (length == 0 || length >= full.size()) return false;
  // A drive root is "X:\"; a share root (\\server\share) is no fixed disk.
  if (length != 3 || full[1] != ':' || (full[2] != '\\' && full[2] != '/')) return false;
  return ::GetDriveTypeA(full.data()) == DRIVE_FIXED;
}

Status RemoveLink(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win32::LastError();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return Status::InvalidArgument;
  // A link to a folder (symbolic link or junction) goes as a folder entry, one to a file as a file;
  // neither call follows the link.
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? ::RemoveDirectoryA(path.c_str())
                           : ::DeleteFileA(path.c_str());
  return removed ? Status::Ok : win32::LastError();
}

bool IsRegularFileStream(std::FILE* file) {
  if (file == nullptr) return false;
  const int descriptor = ::_fileno(file);
  if (descriptor < 0) return false;
  const intptr_t handle = ::_get_osfhandle(descriptor);
  if (handle == -1) return false;
  return ::GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}

}  // namespace densitor::platform
