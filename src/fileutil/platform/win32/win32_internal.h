// Shared by the files of the Win32 backend only: the system's headers, path helpers, and the long
// form of paths that the ...A calls do not take. Only Win32 code belongs here.
//
// Paths are ANSI texts and go to the ...A calls and the run-time unchanged; Windows accepts both
// '\\' and '/' as separators. A path too long for those calls (MAX_PATH) goes to the ...W call of
// the same service in its "\\?\" form instead, so deep folders work as well.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <string>

#include "base/status.h"

namespace densitor::platform::win32 {

// A system error number (GetLastError) in the library's vocabulary; LastError maps the calling
// thread's last error itself.
Status FromError(DWORD error);
Status LastError();

bool IsSeparator(char c);
// The folder part of a path with its trailing separator, or empty for a bare name.
std::string FolderWithSeparator(const std::string& path);
std::string LastComponent(const std::string& path);

// The ...A calls take paths of fewer than MAX_PATH bytes, and CreateDirectoryA 12 fewer (room for
// an 8.3 name). Paths from that length on go to the ...W calls as "\\?\C:\..." or
// "\\?\UNC\server\share\...", which take up to 32767 characters.
constexpr std::size_t kLongPathFrom = MAX_PATH - 12;
constexpr std::size_t kWidePathLimit = 32767;

inline bool IsLong(const std::string& path) { return path.size() >= kLongPathFrom; }

// An ANSI text as UTF-16 and back (the ANSI code page).
bool ToWide(const std::string& text, std::wstring& wide);
std::string ToAnsi(const wchar_t* wide);

// The "\\?\" form of a path: absolute, backslashes only, "." and ".." resolved, since the
// system takes such a path as it stands. False when it cannot be formed; the call then fails.
bool LongForm(const std::string& path, std::wstring& result);

// CreateFileA, or CreateFileW with the long form of a long path.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags);
// A handle on an existing file or folder (following links) for reading or setting its attributes
// and times; opened with every share mode so that it never stands in another opener's way.
HANDLE OpenForQuery(const std::string& path, DWORD access);

}  // namespace densitor::platform::win32
