// Shared by the files of the Win32 backend only: the system's headers, path helpers, and the
// UTF-16 form in which every text reaches the system. Only Win32 code belongs here.
//
// Texts inside the program are UTF-8 (utf16.h); the backend speaks UTF-16 with the system, through
// the ...W calls and the run-time's _w... functions only, so every name the file system holds can
// be found, opened and reported. Windows accepts both '\\' and '/' as separators. A path too long
// for the plain form (MAX_PATH) goes to the system in its "\\?\" form, so deep folders work too.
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
#include <string_view>

#include "base/status.h"
#include "base/time_records.h"
#include "platform/file_status.h"

namespace densitor::platform::win32 {

// A system error number (GetLastError) in the library's vocabulary; LastError maps the calling
// thread's last error itself.
Status FromError(DWORD error);
Status LastError();
// An error number of the C run-time (errno) in the library's vocabulary.
Status FromCrtErrno(int error);

bool IsSeparator(char c);
// The folder part of a path with its trailing separator, or empty for a bare name.
std::string FolderWithSeparator(const std::string& path);
std::string LastComponent(const std::string& path);

// Paths of fewer than MAX_PATH characters go to the system as they stand (CreateDirectory takes 12
// fewer: room for an 8.3 name). Paths from that length on go as "\\?\C:\..." or
// "\\?\UNC\server\share\...", which take up to 32767 characters.
constexpr std::size_t kLongPathFrom = MAX_PATH - 12;
constexpr std::size_t kWidePathLimit = 32767;

// A UTF-8 text as UTF-16 for the system. False for a text that is no valid UTF-8 (see utf16.h);
// the thread's last error is then ERROR_NO_UNICODE_TRANSLATION, so the call it was meant for
// fails as that call would.
bool ToWide(std::string_view text, std::wstring& wide);
// What the system gave back, as UTF-8 (never fails: an unpaired surrogate keeps a form of its own).
std::string ToUtf8(std::wstring_view wide);

// The form in which a path goes to a ...W call: the UTF-16 text as it stands while shorter than
// kLongPathFrom characters, else its "\\?\" form. False (with the thread's last error set) when it
// cannot be formed; the call then fails.
bool SystemPath(const std::string& path, std::wstring& result);
// The "\\?\" form of a path: absolute, backslashes only, "." and ".." resolved, since the
// system takes such a path as it stands. False when it cannot be formed.
bool LongForm(const std::string& path, std::wstring& result);

// The absolute form of a path (GetFullPathNameW), backslashes only; the path itself when that
// fails.
std::string FullPath(const std::string& path);

// Runs the wide call with the path's system form; a path that has none fails with the thread's
// last error set.
template <typename Wide>
auto WithSystemPath(const std::string& path, Wide wide) -> decltype(wide(L"")) {
  std::wstring systemPath;
  if (!SystemPath(path, systemPath)) return decltype(wide(L"")){};
  return wide(systemPath.c_str());
}

// The attribute bits of a path (GetFileAttributesW with its system form); INVALID_FILE_ATTRIBUTES
// with the thread's last error set when they cannot be read.
DWORD AttributesOf(const std::string& path);
// SetFileAttributesW with the path's system form; false with the thread's last error set.
bool SetAttributesOf(const std::string& path, DWORD attributes);

// Bits that describe what an item is rather than how it is marked. The system does not set them
// through SetFileAttributes and may refuse the call when they are given (the folder bit on a
// file), yet GetFileAttributes reports them, and callers hand its result back.
constexpr DWORD kUnsettableAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                        FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_REPARSE_POINT |
                                        FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED;

// CreateFileW with the path's system form.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags);
// A handle on an existing file or folder (following links) for reading or setting its attributes
// and times; opened with every share mode so that it never stands in another opener's way.
HANDLE OpenForQuery(const std::string& path, DWORD access);

// The file's id in what the system records of it: volume serial number and file index.
FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info);

// A stamp of the system as the library's FileTime (the same 100-ns ticks since 1601).
FileTime FromWindows(const FILETIME& time);

}  // namespace densitor::platform::win32
