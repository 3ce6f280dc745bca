// The platform layer: every operating-system service the library relies on, behind one small
// interface of plain functions and RAII types. Two backends implement it (posix/ and win32/),
// chosen by the build; nothing outside this folder includes a system header.
//
// Paths are 8-bit texts: UTF-8 on Win32 (the backend speaks UTF-16 with the system, so every name
// the file system holds can be handled; see utf16.h), the file system's bytes on POSIX. A path
// handed to these services reaches the system as it is: on POSIX '/' is the only separator and
// '\\' an ordinary byte of a name, on Win32 the system takes both. The library's
// text operations on paths split at both; kPathSeparator is what the library puts into paths it
// joins.
//
// Names here avoid those that the Win32 headers define as macros (GetFileAttributes, DeleteFile,
// INVALID_FILE_ATTRIBUTES, DRIVE_FIXED, ...), so the Win32 backend can include them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "base/time_records.h"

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
  // (POSIX: device and inode); the same values as platform::GetFileIdentity gives. The Win32
  // search does not learn it: identified stays false.
  bool identified = false;
  uint64_t volume = 0;
  uint64_t fileIndex = 0;
};

namespace platform {

// Whether a name a directory search delivers is the folder itself (".") or its parent ("..").
constexpr bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// A stamp as FindRecord holds it.
constexpr int64_t FindRecordSeconds(int64_t seconds) { return seconds < 0 ? -1 : seconds; }

// ----- Paths -----------------------------------------------------------------------------------
extern const char kPathSeparator;  // '/' on POSIX, '\\' on Win32

// ----- Start-up and console --------------------------------------------------------------------
// Prepares the process (console code page, framework state). False when the process cannot run.
bool StartUp();
// Waits for one key press without echo and returns its code. When standard input is not a
// terminal, a byte that is already waiting is taken; otherwise (no data yet, end of input, an
// error) -1 comes back at once, so unattended runs never hang.
int WaitForKey();
// Whether standard input and standard output are both an interactive terminal (Win32: both a
// console), so that a key wait is seen and can be answered. False as soon as either is redirected
// to a file or a pipe, or closed.
bool IsInteractive();
// Writes a text of the program to standard output, after whatever the stream already holds.
// POSIX: the bytes as they are. Win32: in a console window as UTF-16 (WriteConsoleW), so every
// name shows as written; redirected to a file or a pipe as strict UTF-8, every byte that is no
// part of a valid character (and an unpaired surrogate) written as U+FFFD. Plain ASCII comes out
// the same everywhere.
void WriteOutput(std::string_view text);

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

// ----- File times ------------------------------------------------------------------------------
// The three stamps of a file, exact (full precision, UTC).
struct FileTimesUtc {
  FileTime creation;
  FileTime lastAccess;
  FileTime lastWrite;
  // Nanoseconds beyond the 100-ns tick (0..99), where the file system keeps them (POSIX).
  uint32_t creationNsRest = 0;
  uint32_t lastAccessNsRest = 0;
  uint32_t lastWriteNsRest = 0;
  bool hasCreation = false;  // false where the file system keeps no creation (birth) time
};
// `times` is filled only when the stamps could be read.
Status GetFileTimesUtc(const std::string& path, FileTimesUtc& times);
// Puts the stamps back, following symbolic links. Creation time is set only where the platform can
// (Win32); POSIX keeps the birth time it has.
Status SetFileTimesUtc(const std::string& path, const FileTimesUtc& times);

// The broken-down local and UTC time of seconds since 1970 (the re-entrant forms of the
// run-time's conversions). False when the system cannot break the moment down.
bool LocalTime(int64_t seconds, std::tm& out);
bool UtcTime(int64_t seconds, std::tm& out);

// ----- Zero-filled memory ---------------------------------------------------------------------
// A zero-filled heap block, fixed at its address for the whole of its life (Win32: LocalAlloc with
// LMEM_MOVEABLE | LMEM_ZEROINIT, locked at once; POSIX: calloc, handle and address the same).
using MemoryHandle = void*;
// InvalidArgument for 0 bytes, OutOfMemory when memory is short; handle and address are set only
// on success.
Status AllocZeroedBlock(std::size_t bytes, MemoryHandle& handle, void*& address);
// Gives a block back; nothing for nullptr.
void FreeBlock(MemoryHandle handle);

// ----- Working directory, drives, folders ------------------------------------------------------
// The current working directory.
Status CurrentDirectory(std::string& directory);
Status ChangeDirectory(const std::string& path);
// The letter ('A'..'Z') of the current drive; 0 where there are no drive letters (POSIX).
char CurrentDriveLetter();
// Makes the drive of letter 'A'..'Z' (either case) current. InvalidArgument for any other
// character; Unsupported where there are no drive letters (POSIX).
Status SelectDrive(char letter);
Status MakeFolder(const std::string& path);    // one level
Status RemoveFolder(const std::string& path);  // one level, must be empty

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

// ----- Network connections of drive letters ----------------------------------------------------
// The connection service (WNetGetConnectionW / WNetAddConnection2W on Win32; POSIX has no lettered
// drives and answers NotConnected). Tests replace it through SetNetworkService, since remembered
// connections cannot be produced on a test machine.
struct NetworkService {
  // The remote name of a lettered drive such as "Z:". Ok: a connected network drive. NotReady: a
  // remembered connection that is not available now, whose remote name is given. NotConnected: no
  // network drive under that letter. Anything else: the question could not be answered.
  Status (*getConnection)(const std::string& localName, std::string& remoteName);
  // Connects localName to remoteName and remembers the connection.
  Status (*addConnection)(const std::string& localName, const std::string& remoteName);
};
// The service in use: the one set by SetNetworkService, else the platform's own.
const NetworkService& Network();
// nullptr restores the platform's own service.
void SetNetworkService(const NetworkService* service);
// The platform's own service (each backend's).
const NetworkService& SystemNetworkService();

// ----- Files -----------------------------------------------------------------------------------
// Each call reports in the Status vocabulary; a result through an out-parameter is set only on
// Ok. Streams are C streams, so the writers can read and write them in pieces.

// Opens with a C stdio mode ("rb", "rb+", "wb", ...).
// Modes that open an existing file ("r...") take regular files only, so a FIFO or a device named
// like a file never blocks the caller (InvalidArgument for such an item, IsAFolder for a folder).
Status OpenFile(const std::string& path, const char* mode, std::FILE*& file);
// An existing regular file open for reading ("rb") whose last-access time the reading leaves as
// it was, where the system lets this process keep it. POSIX: opened with O_NOATIME, which the
// file's owner and privileged processes may use; for anyone else the file is opened plainly and
// the system's own rule for the stamp holds (a file of another user cannot have its stamp set by
// this process either). Win32: the handle asks the system not to note the access and puts the
// stamp back on closing all the same; without the right to set the stamp the file is opened
// plainly.
struct FileFacts;
class QuietReader {
 public:
  QuietReader() = default;
  ~QuietReader() { Close(); }
  QuietReader(const QuietReader&) = delete;
  QuietReader& operator=(const QuietReader&) = delete;

  // InvalidArgument when the item is no regular file, IsAFolder for a folder.
  Status Open(const std::string& path);
  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  // Reads up to `size` bytes from `offset` on into `data`; `got` says how many came, fewer only at
  // the end of the file. POSIX: straight from the descriptor, one request where the bytes are
  // there (no stream, no seek).
  Status ReadAt(uint64_t offset, uint8_t* data, std::size_t size, std::size_t& got);
  // Copies `length` bytes of the file from `offset` on to the current position of `to` inside the
  // system, where it can (Linux: copy_file_range, which a network file system may hand to its
  // server, and some file systems answer by sharing the blocks); `copied` says how many went, and
  // `to` stands behind them. Pending bytes of `to` go to the system first. Ok with fewer bytes
  // only where the file ended. Unsupported where the system cannot copy between these two files
  // (Win32 always, other file systems, another POSIX system): the bytes counted in `copied` are
  // there, the rest is the caller's to copy.
  Status CopyTo(uint64_t offset, uint64_t length, std::FILE* to, uint64_t& copied);
  // ProbeOtherWriters for the file this reader holds, which `path` names; POSIX asks through the
  // reader's own descriptor instead of opening the file again.
  Status ProbeOtherWriters(const std::string& path);
  // Whether this reader holds the file a look (ExamineFile) described, as it was when the reader
  // opened it: the same file, with the size and the last write the look saw. POSIX compares what
  // the open saw; Win32 asks through the handle. False for a reader that holds nothing.
  bool Holds(const FileFacts& facts) const;
  void Close();

 private:
  std::FILE* file_ = nullptr;  // Win32
  int descriptor_ = -1;        // POSIX
  uint64_t size_ = 0;
  uint64_t volume_ = 0;          // POSIX: which file the open saw (FileIdentity)
  uint64_t fileIndex_ = 0;
  uint64_t lastWrite_ = 0;       // POSIX: its last write then (FileTime ticks and the rest)
  uint32_t lastWriteNsRest_ = 0;
  bool keepAccess_ = false;   // Win32: put keptAccess_ back on closing
  uint64_t keptAccess_ = 0;
};
// Flushes the stream and asks the system to put its data on the disk.
Status FlushToDisk(std::FILE* file);
// Reads up to `size` bytes of the stream's file from `offset` on into `data`, after handing the
// stream's pending bytes to the system; `got` says how many came, fewer only at the end of the
// file. POSIX reads straight from the descriptor and leaves the stream's position as it was.
Status ReadStreamAt(std::FILE* file, uint64_t offset, uint8_t* data, std::size_t size,
                    std::size_t& got);
// Number of hard links of a file, following symbolic links.
Status HardLinkCount(const std::string& path, uint32_t& count);
// Which file a path names, following symbolic links: two paths name the same file (a link to it,
// another hard link) exactly when their identities are equal. POSIX: device and inode; Win32:
// volume serial number and file index.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};
Status GetFileIdentity(const std::string& path, FileIdentity& identity);
// The path a write should go to: the target of a symbolic link (followed fully), else the path.
std::string ResolveForWrite(const std::string& path);
// Creates a new, empty temporary file in the folder of `beside`, open for writing and reading
// (what was written can be read back before the file is closed); its name goes to tempPath.
Status CreateTempFileBeside(const std::string& beside, std::string& tempPath, std::FILE*& file);
// Replaces `target` by `replacement` in one step, carrying over what the target carries (POSIX:
// CarryOverSettings, and AccessDenied without a change when any of it cannot be given; Win32:
// ReplaceFile keeps creation time, attributes and security). On failure the target is untouched (Win32: should the system leave the old file
// under its backup name and refuse to give it back, it stays beside the target, never lost). The
// replacement's name is gone on success. The new name outlives a power cut only once the folder has
// been flushed (SyncFolderOf in file_services.h): callers that replace many files in a folder
// share one flush.
Status ReplaceFileKeepingMetadata(const std::string& replacement, const std::string& target);
// The same for a replacement that carries what the target carries already (CarryOverSettingsTo,
// checked current with SameSettings right before): POSIX renames it without looking again, Win32
// replaces as ReplaceFileKeepingMetadata does.
Status ReplaceCarried(const std::string& replacement, const std::string& target);
// Whether the file ReplaceCarried put in place has exactly the replacement's stamps and mode
// (POSIX, where it is the replacement renamed). Win32 gives it the target's creation time and
// attributes: its stamps and attributes are given back after the replace as before it.
extern const bool kReplaceKeepsStampsAndMode;
// Removes one file (never a folder); NotFound when nothing is there.
Status RemoveFile(const std::string& path);
// Flushes the stream and sets the size of its file to `size` bytes (cutting or extending it).
Status TruncateFile(std::FILE* file, uint64_t size);

// ----- What a file carries besides its content ------------------------------------------------
// Extended attributes of a file, following links (POSIX: every name the system lists, the ACL
// among them as "system.posix_acl_access"). Win32 keeps these with the file when it is replaced
// and answers Unsupported; so does a POSIX file system without extended attributes.
struct ExtendedAttribute {
  std::string name;
  std::string value;  // the bytes as stored
  bool operator==(const ExtendedAttribute&) const = default;
};
Status ReadExtendedAttributes(const std::string& path, std::vector<ExtendedAttribute>& attributes);
Status WriteExtendedAttribute(const std::string& path, const ExtendedAttribute& attribute);

// Whether this process may set the time stamps of a file (following links). POSIX: only the
// file's owner or a privileged process may; Win32: whoever may write its attributes. Ok or
// AccessDenied, or why the file could not be examined.
Status MaySetFileTimes(const std::string& path);

// Gives `copy`, a file this process created, what `original` carries besides its content and its
// stamps, so that the copy can take the original's place: POSIX its owner and group, its
// extended attributes (with them its ACL; those the copy got and the original lacks are taken
// away), then its exact mode. AccessDenied when one of them cannot be given (another owner, a
// group this process is not in, an attribute only a privileged process may set). The original
// is only read. Win32: Ok without a change, since ReplaceFile carries attributes and security.
Status CarryOverSettings(const std::string& original, const std::string& copy);

// What ExamineFile saw of the settings CarryOverSettings carries: POSIX the owner, the group, the
// mode and the moment of the file's last status change, which every change of them, of its
// extended attributes and of its ACL moves. Win32 keeps all of it with ReplaceFile: zeros.
struct FileSettings {
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  int64_t changeSeconds = 0;
  uint32_t changeNanoseconds = 0;
  // The change time tells every later change apart: it lay more than a few clock ticks back when
  // it was read (file systems may stamp changes with a clock that moves in ticks, so two changes
  // within one tick can carry the same time).
  bool settled = true;
};
// Whether the settings seen in `now` are certainly those seen in `before`.
inline bool SameSettings(const FileSettings& before, const FileSettings& now) {
  return before.settled && before.mode == now.mode && before.owner == now.owner &&
         before.group == now.group && before.changeSeconds == now.changeSeconds &&
         before.changeNanoseconds == now.changeNanoseconds;
}
// CarryOverSettings onto the open stream `copy` (a new file of this process), from what the look
// `facts` saw of `original` (its owner, group and mode; its extended attributes are read anew):
// POSIX works on the copy's descriptor, and gives the mode only where it differs or an extended
// attribute changed. Win32: Ok without a change.
Status CarryOverSettingsTo(const std::string& original, const FileFacts& facts, std::FILE* copy);

// Whether another process holds the file open for writing (a download or a copy in progress).
// Linux: a read lease on a read-only descriptor of our own, which the system refuses while anyone
// has the file open for writing, given back at once; Unsupported where the system grants this
// process no lease (another owner's file, a file system without leases, another POSIX system),
// so the caller falls back on its own checks. Win32: an open that denies writing to others, which
// fails while a handle may write. Ok when nobody writes, InUse when someone does.
Status ProbeOtherWriters(const std::string& path);

// What a writer takes from a file before it changes it, following links: its stamps
// (GetFileTimesUtc), its attribute bits (QueryAttributes, without the link bit), its size, which
// file it is (GetFileIdentity), its number of hard links (HardLinkCount; 1 where it cannot be
// counted) and whether this process may set its stamps (MaySetFileTimes). POSIX reads it all in
// one status read, Win32 from one handle and one attribute read, where the separate calls would
// take five or six.
struct FileFacts {
  FileTimesUtc times;
  uint32_t attributes = kInvalidFileAttributes;
  uint64_t size = 0;
  FileIdentity identity;
  uint32_t links = 1;
  bool maySetTimes = false;
  FileSettings settings;
};
Status ExamineFile(const std::string& path, FileFacts& facts);
// ExamineFile for the file a write of `path` goes to, whose path comes to `target`
// (ResolveForWrite): POSIX looks at a name that is no link once, where the two calls would
// look twice.
Status ExamineForWrite(const std::string& path, std::string& target, FileFacts& facts);

// ----- Limits ----------------------------------------------------------------------------------
// The longest path text, in bytes, that the system's file calls take; a longer path cannot be
// handled at all (POSIX: PATH_MAX less its terminating zero).
std::size_t MaxPathLength();

// ----- Text conversion and waiting -------------------------------------------------------------
// The wide text (UTF-16 where wchar_t has 16 bits, code points where it has 32) as the library's
// ANSI text: UTF-8 on POSIX, independent of the locale; on Win32 the system's ANSI code page
// (WideCharToMultiByte with CP_ACP), as the text operations built on it promise, not the UTF-8 that
// paths are held in. Characters that cannot be encoded (lone surrogates, values
// beyond U+10FFFF, characters missing from the code page) become '?'. False when the conversion
// fails; narrow is then empty.
bool WideToNarrow(std::wstring_view wide, std::string& narrow);

// Suspends the calling thread for at least the given number of milliseconds.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace platform
}  // namespace densitor
