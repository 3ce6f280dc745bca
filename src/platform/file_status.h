// What a file or folder is: its attribute bits, which file a name refers to, its links, and the
// one look a writer takes before it changes a file.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"
#include "platform/file_settings.h"
#include "platform/times.h"

namespace densitor {

// Attribute bits as the directory search and the attribute calls report them.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
// Set on a symbolic link or junction (the item itself, not its target).
constexpr uint32_t kAttrReparsePoint = 0x400;
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

namespace platform {

// ----- Attributes ------------------------------------------------------------------------------
// POSIX mapping: 0x10 folder; 0x01 read-only = the owner lacks write permission; 0x02 hidden = the
// name begins with '.'; 0x20 archive on regular files. Clearing read-only adds the owner's write
// bit, setting it removes that bit, so clear-then-restore gives back the exact mode.
// A symbolic link carries kAttrReparsePoint; its other bits, and what ApplyAttributes changes, are
// those of its target on POSIX but the link's own on Win32. Callers that mean the file behind a
// link resolve it first (ResolveForWrite).
// The attribute bits go to `attributes` only when the item could be examined.
Status QueryAttributes(const std::string& path, uint32_t& attributes);
// Sets the settable bits; bits that describe the item (folder, link, ...) are passed over, so what
// QueryAttributes gave can always be handed back.
Status ApplyAttributes(const std::string& path, uint32_t attributes);
// Whether writing a file's content leaves its attribute bits as they were. POSIX: yes (the bits
// come from the mode, which a write of the file's content leaves as it is); Win32: no (a write
// sets the archive bit).
extern const bool kWritesKeepAttributeBits;

// ----- Identity and links ----------------------------------------------------------------------
// Which file an item is: POSIX device and inode, Win32 volume serial number and file index. Two
// names refer to the same file exactly when their ids are equal, whatever their texts (case,
// short names, "./", a link to it, another hard link). Plain data, so records copied byte by byte
// can hold it.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};
// The id of the file a path names, following symbolic links.
Status GetFileId(const std::string& path, FileId& id);

// What one exact name refers to.
struct ItemInfo {
  bool isFolder = false;
  bool isLink = false;     // the name itself is a symbolic link or junction
  bool isRegular = false;  // a plain file (not a folder, device, pipe or socket)
  uint64_t size = 0;
  FileId id;               // of the item described (the link's own unless followed)
  // POSIX: the user id of the item's owner, to tell whether two files belong to one user. Win32:
  // 0 (owners there are security identifiers; the folder's security decides who may put a file
  // into it).
  uint32_t owner = 0;
};

// Looks up exactly this name: no wildcards, no case folding. With followLink the item a final
// symbolic link names is described (isLink still tells that the name is a link).
Status LookUpItem(const std::string& path, bool followLink, ItemInfo& info);

// Number of hard links of a file, following symbolic links.
Status HardLinkCount(const std::string& path, uint32_t& count);

// The path a write should go to: the target of a symbolic link (followed fully), else the path.
std::string ResolveForWrite(const std::string& path);

// ----- The look before a write -----------------------------------------------------------------
// What a writer takes from a file before it changes it, following links: its stamps
// (GetFileTimesUtc), its attribute bits (QueryAttributes, without the link bit), its size, which
// file it is (GetFileId), its number of hard links (HardLinkCount; 1 where it cannot be
// counted) and whether this process may set its stamps (MaySetFileTimes). POSIX reads it all in
// one status read, Win32 from one handle and one attribute read, where the separate calls would
// take five or six.
struct FileFacts {
  FileTimesUtc times;
  uint32_t attributes = kInvalidFileAttributes;
  uint64_t size = 0;
  FileId id;
  uint32_t links = 1;
  bool maySetTimes = false;
  FileSettings settings;
};
Status ExamineFile(const std::string& path, FileFacts& facts);
// ExamineFile for a look that asks whether a file changed (its identity, size, last write and
// settings): POSIX does not ask for the last access and the creation time, which are left
// unreliable in `facts`; on a network file system whose client knows the last access stale after
// a read, that spares a request to the server. Win32: ExamineFile.
Status ExamineForChanges(const std::string& path, FileFacts& facts);
// ExamineFile for the file a write of `path` goes to, whose path comes to `target`
// (ResolveForWrite): POSIX looks at a name that is no link once, where the two calls would
// look twice.
Status ExamineForWrite(const std::string& path, std::string& target, FileFacts& facts);

}  // namespace platform
}  // namespace densitor
