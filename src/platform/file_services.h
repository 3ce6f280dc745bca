// The system services behind the single-file operations, the folder probes and the drive
// utilities: exact look-ups by name, replacing renames, removal, permission copies, the in-use
// probe and drive-letter queries. Every call reports in the Status vocabulary; the backends map
// their system errors onto it once (posix/file_services_posix.cpp, win32/file_services_win32.cpp).
//
// Paths of any length the system takes go straight to it (Win32: the "\\?\" form from MAX_PATH
// on), so no caller needs to change the working directory to reach a deep file.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"

namespace densitor::platform {

// What one exact name refers to. `volume` and `index` identify the file itself (device and inode
// on POSIX, volume serial number and file index on Win32): two names with equal identity are the
// same file, whatever their texts (case, short names, "./", hard links).
struct ItemInfo {
  bool isFolder = false;
  bool isLink = false;     // the name itself is a symbolic link or junction
  bool isRegular = false;  // a plain file (not a folder, device, pipe or socket)
  uint64_t size = 0;
  uint64_t volume = 0;
  uint64_t index = 0;
};

// Looks up exactly this name: no wildcards, no case folding. With followLink the item a final
// symbolic link names is described (isLink still tells that the name is a link).
Status LookUpItem(const std::string& path, bool followLink, ItemInfo& info);

inline bool SameItem(const ItemInfo& a, const ItemInfo& b) {
  return a.volume == b.volume && a.index == b.index;
}

// Renames `from` to `to`, replacing a file at `to` in the same step; a read-only target is
// replaced too (Win32 clears its read-only bit first and gives it back when the rename fails).
// On failure both names are as they were. CrossDevice when the two lie on different file systems.
Status RenameReplacing(const std::string& from, const std::string& to);

// Makes one folder level; AlreadyExists when the name is taken.
Status MakeFolderStatus(const std::string& path);

// Gives `to` the access settings of `from`: POSIX the exact permission bits (and owner and group
// where permitted), Win32 the settable attribute bits. Links are followed on both names.
Status CopyAccessSettings(const std::string& from, const std::string& to);

// Gives a file this process just created the access settings a newly written file gets here
// (POSIX: 0666 less the process's umask; Win32: normal attributes).
Status ApplyNewFileSettings(const std::string& path);

// Asks the system to make the folder holding `path` durable (its entries after a rename); Ok
// where the platform has no such step.
Status SyncFolderOf(const std::string& path);

// Whether another holder keeps the file from being opened exclusively. Win32: an open without
// sharing that fails with a sharing violation. POSIX: an advisory exclusive lock (flock) that
// another open file holds; files nobody locks count as free. Ok when free, InUse when held,
// another status when the probe itself failed.
Status ProbeExclusiveUse(const std::string& path);

// ----- Drive letters ---------------------------------------------------------------------------
// The drive type of a letter as GetDriveTypeA reports it for "X:" (the kDrive... values of
// platform.h). POSIX has no lettered drives: every letter is kDriveNoRootDir.
uint32_t DriveTypeOfLetter(char letter);
// Bytes free to the caller on the drive of a letter. POSIX has no lettered drives: NotFound.
Status FreeBytesOfLetter(char letter, uint64_t& freeToCaller);

}  // namespace densitor::platform
