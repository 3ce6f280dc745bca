// Folders and the directory search: finding items by pattern, the working directory and drive,
// making and removing folders, drive types and free space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"
#include "platform/file_status.h"

namespace densitor {

// The longest name of one item, in bytes, that a directory search delivers on the systems the
// library runs on: a Win32 name holds up to 255 UTF-16 units of at most three UTF-8 bytes each (a
// surrogate pair, two units, takes four); POSIX file systems commonly hold 255 bytes (NAME_MAX).
// Plain records of the library that keep a bare name whole give it this room and one byte more.
constexpr std::size_t kMaxNameBytes = 765;

// One item delivered by the directory search.
struct FindRecord {
  uint32_t attributes = 0;
  // Seconds since 1970 UTC, in 64 bits so that dates after 2038 stay true; -1 when the file system
  // keeps no such time (and for moments before 1970).
  int64_t creationTime = -1;
  int64_t lastAccessTime = -1;
  int64_t lastWriteTime = -1;
  uint32_t size = 0;       // low 32 bits of the size, as the classic record holds it
  uint64_t fullSize = 0;   // the whole size
  std::string name;        // name without its folder, whole, whatever its length
  // Which file the item is, following links, where the search learns it from what it reads anyway
  // (POSIX); the same as platform::GetFileId gives. The Win32 search does not learn it:
  // identified stays false.
  bool identified = false;
  platform::FileId id;
};

namespace platform {

// Whether a name a directory search delivers is the folder itself (".") or its parent ("..").
constexpr bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// A stamp as FindRecord holds it.
constexpr int64_t FindRecordSeconds(int64_t seconds) { return seconds < 0 ? -1 : seconds; }

// ----- Directory search ------------------------------------------------------------------------
// A search over a pattern: a path whose last component may hold '*' and '?'. Names match without
// regard to ASCII case; "*.*" matches every name, "*." names without a dot. "." and ".." come
// where a Windows search delivers them (patterns "*" and "*.*"). A pattern without wildcards finds
// that one file or folder. Items come in the order the file system delivers them.
class DirectorySearch {
 public:
  DirectorySearch() = default;
  ~DirectorySearch() { Close(); }
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;
  DirectorySearch(DirectorySearch&& other) noexcept
      : impl_(std::exchange(other.impl_, nullptr)), readStatus_(other.readStatus_) {}
  DirectorySearch& operator=(DirectorySearch&& other) noexcept {
    if (this != &other) {
      Close();
      impl_ = std::exchange(other.impl_, nullptr);
      readStatus_ = other.readStatus_;
    }
    return *this;
  }

  // Starts a search (closing any running one). False when nothing matches or the folder cannot be
  // read.
  bool First(const std::string& pattern, FindRecord& record);
  // The next match; false at the end of the search.
  bool Next(FindRecord& record);
  void Close();
  bool IsOpen() const { return impl_ != nullptr; }
  // Whether the last First could read the folder of its pattern: Ok when it could (whether or not
  // anything matched), else why not (NotFound for a folder that does not exist, AccessDenied,
  // NameTooLong, ...). For a pattern without wildcards, why the named item could not be found.
  Status ReadStatus() const { return readStatus_; }

 private:
  struct Impl;
  Impl* impl_ = nullptr;
  Status readStatus_ = Status::Ok;
};

// ----- Folders ---------------------------------------------------------------------------------
// The current working directory.
Status CurrentDirectory(std::string& directory);
Status ChangeDirectory(const std::string& path);
Status MakeFolder(const std::string& path);    // one level
Status RemoveFolder(const std::string& path);  // one level, must be empty
// Makes one folder level; AlreadyExists when the name is taken.
Status MakeFolderStatus(const std::string& path);

// True when the path names the root of the whole file system: POSIX, the path with every link,
// "." and ".." resolved is "/" ("//", "/tmp/..", a link to "/"); Win32, the full path is the root
// of a fixed disk ("C:", "C:\", "C:\x\.."). False when the path cannot be resolved.
bool IsRootOfFileSystem(const std::string& path);

// ----- Drives ----------------------------------------------------------------------------------
// The letter ('A'..'Z') of the current drive; 0 where there are no drive letters (POSIX).
char CurrentDriveLetter();
// Makes the drive of letter 'A'..'Z' (either case) current. InvalidArgument for any other
// character; Unsupported where there are no drive letters (POSIX).
Status SelectDrive(char letter);

// Drive types as GetDriveTypeA reports them.
constexpr uint32_t kDriveUnknown = 0;
constexpr uint32_t kDriveNoRootDir = 1;
constexpr uint32_t kDriveRemovable = 2;
constexpr uint32_t kDriveFixed = 3;
constexpr uint32_t kDriveRemote = 4;
constexpr uint32_t kDriveCdrom = 5;
constexpr uint32_t kDriveRamdisk = 6;
// rootPath such as "C:" or "C:\"; POSIX: a folder path (a local folder is kDriveFixed, a network
// file system kDriveRemote, a missing one kDriveNoRootDir).
uint32_t DriveType(const std::string& rootPath);
Status DiskFreeSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& totalBytes,
                     uint64_t& totalFree);
// The drive type of a letter as GetDriveTypeA reports it for "X:". POSIX has no lettered drives:
// every letter is kDriveNoRootDir.
uint32_t DriveTypeOfLetter(char letter);
// Bytes free to the caller on the drive of a letter. POSIX has no lettered drives: NotFound.
Status FreeBytesOfLetter(char letter, uint64_t& freeToCaller);

}  // namespace platform
}  // namespace densitor
