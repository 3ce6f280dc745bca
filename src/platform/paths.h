// The platform layer: every operating-system service the library relies on, behind small
// interfaces of plain functions and RAII types, one header per subject (paths.h, files.h,
// file_status.h, file_settings.h, folders.h, times.h, console.h, network.h, memory.h, text.h,
// interrupts.h). Two backends implement them (posix/ and win32/, one file per header), chosen by
// the build; nothing outside this folder includes a system header. utf16.h and name_pattern.h
// hold what both backends share. Failures come back in the Status vocabulary of base/status.h.
//
// Paths are 8-bit texts: UTF-8 on Win32 (the backend speaks UTF-16 with the system, so every name
// the file system holds can be handled; see utf16.h), the file system's bytes on POSIX. A path
// handed to these services reaches the system as it is: on POSIX '/' is the only separator and
// '\\' an ordinary byte of a name, on Win32 the system takes both. The library's
// text operations on paths split at both; kPathSeparator is what the library puts into paths it
// joins. Paths of any length the system takes go straight to it (Win32: the "\\?\" form from
// MAX_PATH on), so no caller needs to change the working directory to reach a deep file.
//
// Names here avoid those that the Win32 headers define as macros (GetFileAttributes, DeleteFile,
// INVALID_FILE_ATTRIBUTES, DRIVE_FIXED, ...), so the Win32 backend can include them.
#pragma once

#include <cstddef>

namespace densitor::platform {

extern const char kPathSeparator;  // '/' on POSIX, '\\' on Win32

// The longest path text, in bytes, that the system's file calls take; a longer path cannot be
// handled at all (POSIX: PATH_MAX less its terminating zero).
std::size_t MaxPathLength();

}  // namespace densitor::platform
