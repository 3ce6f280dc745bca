// Win32 backend of the platform layer: path helpers and the long form of paths.
// Only Win32 code belongs here.

#include "fileutil/platform/win32/win32_internal.h"

namespace densitor::platform::win32 {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Keeps the separator, so a name can be appended directly: "C:\a\b.txt" gives "C:\a\", and "b.txt"
// gives an empty text.
std::string FolderWithSeparator(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  if (end == 0 && path.size() >= 2 && path[1] == ':') return path.substr(0, 2);  // "C:name"
  return path.substr(0, end);
}

// The counterpart of FolderWithSeparator: both results joined give the path again. A path ending
// in a separator has an empty last component.
std::string LastComponent(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  return path.substr(start);
}

bool ToWide(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  // The limit also keeps the size within int for the cast below.
  if (text.size() > kWidePathLimit) return false;
  const int length = static_cast<int>(text.size());
  int chars = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (chars <= 0) return false;
  wide.assign(static_cast<std::size_t>(chars), L'\0');
  return MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), chars) == chars;
}

std::string ToAnsi(const wchar_t* wide) {
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminating zero, so 1 means an empty text and 0 a failure; both give
  // an empty result. "abc" counts 4 and is cut to 3 below.
  if (bytes <= 1) return std::string();
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(bytes - 1));
  return text;
}

bool LongForm(const std::string& path, std::wstring& result) {
  std::wstring wide;
  if (!ToWide(path, wide) || wide.empty()) return false;
  // Done before the prefix is looked for, because the system does not translate '/' in a "\\?\"
  // path.
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.rfind(L"\\\\?\\", 0) == 0) {
    result = wide;
    return true;
  }
  // This first call counts the terminating zero, the second does not. A length that reaches needed
  // therefore means the result no longer fitted, for example after a change of the current
  // directory.
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0 || needed > kWidePathLimit) return false;
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return false;
  full.resize(length);
  // A network path loses its two leading backslashes: "\\server\share\a" becomes
  // "\\?\UNC\server\share\a".
  if (full.rfind(L"\\\\", 0) == 0) {
    result = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    result = L"\\\\?\\" + full;
  }
  return true;
}

HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
  if (!IsLong(path)) {
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  }
  std::wstring wide;
  // Same value as a failed open, so callers need a single test.
  if (!LongForm(path, wide)) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// The flag lets folders be opened as well; since FILE_FLAG_OPEN_REPARSE_POINT is not given, a link
// leads to its target.
HANDLE OpenForQuery(const std::string& path, DWORD access) {
  return OpenPath(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

}  // namespace densitor::platform::win32
