// Win32 backend of paths.h. Only Win32 code belongs here.
//
// Besides the limits of paths.h: the backend's path helpers, UTF-8 and UTF-16, and the long form
// of paths (win32_internal.h).

#include "platform/paths.h"

#include "platform/utf16.h"
#include "platform/win32/win32_internal.h"

namespace densitor::platform {

const char kPathSeparator = '\\';

// The wide calls take 32767 characters with the terminating zero and the "\\?\UNC\" prefix. A
// UTF-8 text takes at most three bytes for each 16-bit unit it stands for, so a longer text never
// fits; a shorter one that still does not fails in the call, with NameTooLong.
std::size_t MaxPathLength() { return 3 * (win32::kWidePathLimit - 9); }

}  // namespace densitor::platform

namespace densitor::platform::win32 {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string FolderWithSeparator(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  if (end == 0 && path.size() >= 2 && path[1] == ':') return path.substr(0, 2);  // "C:name"
  return path.substr(0, end);
}

std::string LastComponent(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  return path.substr(start);
}

bool ToWide(std::string_view text, std::wstring& wide) {
  if (Utf8ToUtf16(text, wide)) return true;
  SetLastError(ERROR_NO_UNICODE_TRANSLATION);
  return false;
}

std::string ToUtf8(std::wstring_view wide) { return Utf16ToUtf8(wide); }

bool SystemPath(const std::string& path, std::wstring& result) {
  if (!ToWide(path, result)) return false;
  if (result.size() < kLongPathFrom) return true;
  return LongForm(path, result);
}

bool LongForm(const std::string& path, std::wstring& result) {
  std::wstring wide;
  if (!ToWide(path, wide)) return false;
  if (wide.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.rfind(L"\\\\?\\", 0) == 0) {
    result = wide;
    return true;
  }
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  if (needed > kWidePathLimit) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return false;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) {
    result = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    result = L"\\\\?\\" + full;
  }
  return true;
}

std::string FullPath(const std::string& path) {
  std::wstring wide;
  if (!ToWide(path, wide) || wide.empty()) return path;
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return ToUtf8(full);
}

HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
  std::wstring wide;
  if (!SystemPath(path, wide)) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

HANDLE OpenForQuery(const std::string& path, DWORD access) {
  return OpenPath(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

}  // namespace densitor::platform::win32
