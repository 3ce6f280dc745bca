// Win32 backend of the folder-tree services. Only Win32 and C run-time code belongs here.

#include "platform/tree_services.h"

#include "platform/win32/win32_internal.h"

#include <io.h>

#include <vector>

namespace densitor::platform {

bool IsRootOfFileSystem(const std::string& text) {
  if (text.empty()) return false;
  // A bare drive stands for its root here, as everywhere in the library.
  const std::string path = text.size() == 2 && text[1] == ':' ? text + '\\' : text;
  std::wstring wide;
  if (!win32::ToWide(path, wide)) return false;
  DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::vector<wchar_t> full(needed + 1);
  DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                    nullptr);
  if (length == 0 || length >= full.size()) return false;
  // A drive root is "X:\"; a share root (\\server\share) is no fixed disk.
  if (length != 3 || full[1] != L':' || (full[2] != L'\\' && full[2] != L'/')) return false;
  return ::GetDriveTypeW(full.data()) == DRIVE_FIXED;
}

Status RemoveLink(const std::string& path) {
  std::wstring wide;
  if (!win32::SystemPath(path, wide)) return win32::LastError();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win32::LastError();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return Status::InvalidArgument;
  // A link to a folder (symbolic link or junction) goes as a folder entry, one to a file as a file;
  // neither call follows the link.
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? ::RemoveDirectoryW(wide.c_str())
                           : ::DeleteFileW(wide.c_str());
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
