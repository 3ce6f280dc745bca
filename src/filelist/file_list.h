// The file list: what the directory searches found, as FileEntry records in one RecordArray, next
// to the settings that steer the searches (order, filters, extension table, files before or after
// subfolders in tree searches) and the state of a one-at-a-time enumeration.
//
// Searches: FindFiles and its relatives scan one folder (file_search.cpp); FindSubfolders and the
// tree searches walk a folder tree (tree_search.cpp). Folder texts are edited in place: a bare
// drive such as "C:" gets the separator appended (EnsureDriveRoot). Paths the list puts together
// use platform::kPathSeparator.
//
// Tree searches never descend into a symbolic link or junction to a folder: the link is listed as
// a subfolder entry (isLink 1) and its contents are left alone, so a walk never loops and never
// leaves its tree. The walk keeps its own stack, so any depth is fine.
//
// Texts are never cut. A FileEntry holds a name of up to 259 bytes, a folder of up to 259 and a
// path of up to 519 bytes itself, which keeps the record near 1 KB however many files a folder
// holds; a longer name (a Windows name of 255 characters takes up to 765 bytes as UTF-8), folder
// or path is kept whole by the list next to the records and found through the entry's
// `longTexts`. So read an entry's texts through the list (Name, Folder, Path, RelativePath), not
// from the record. An item the list cannot take at all (no memory left for its record) is listed
// in `unheld`, so a caller can report it. A folder a tree search could not read is listed in
// `unreadFolders`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "base/status.h"
#include "datetime/date_time_value.h"
#include "filelist/record_array.h"
#include "platform/folders.h"

namespace densitor {

// Room in the record, the terminating zero included; longer texts are held by the list.
constexpr std::size_t kEntryNameBytes = 260;
constexpr std::size_t kEntryFolderBytes = 260;
constexpr std::size_t kEntryPathBytes = 520;

// One found file or folder: a plain record, copied byte by byte. Texts are zero-terminated.
struct FileEntry {
  char name[kEntryNameBytes];      // the name as the directory search delivered it (if it fits)
  char folder[kEntryFolderBytes];  // the folder searched, as the caller passed it
  char path[kEntryPathBytes];      // folder, separator, name; just name when folder is empty
  uint32_t size;                   // bytes as the directory search reports them; 0 for folders
  uint8_t isFolder;                // 1 for a subfolder entry
  uint8_t isLink;                  // 1 for a symbolic link or junction (to a file or a folder)
  int32_t level;                   // tree depth of the folder it was found in; a flat scan's tag
  DateTimeValue modified;          // last-write time, local
  // 0: name, folder and path are the texts above. k > 0: the name, or folder and path, did not
  // fit; what did not fit is left empty, and the list's longTexts[k - 1] holds all three whole.
  // -1 (a walk's current item only): the list's currentTexts do.
  int32_t longTexts;
  // 1 when the search told which file the entry is (FindRecord::identified): id then holds what
  // platform::GetFileId gives, as of the search.
  uint8_t identified;
  platform::FileId id;
};
static_assert(std::is_trivially_copyable_v<FileEntry>);

// sortMode: the order of the entries a one-folder scan adds.
enum SortMode : int32_t {
  ByName = 0,
  ByExtension = 1,
  ByModified = 2,
  BySize = 3,
  AsFound = 4,
};

// filterFlags: bits that leave files out of scans.
enum FilterFlag : uint32_t {
  SkipHidden = 1,
  SkipSystem = 2,
  SkipEmpty = 4,
  SkipDotNames = 8,
};

// An item a search found but could not store (no memory was left for its record).
struct UnheldItem {
  std::string path;
  bool isFolder = false;
};

// A folder of a tree that a tree search could not read (no permission, a path too long for the
// system, ...): nothing below it is listed.
struct UnreadFolder {
  std::string path;  // as the list spells it: the root as given, a subfolder as its entry's path
  Status status = Status::IoError;
};

// A bare drive ("C:", exactly two characters, the second a colon) gets the separator appended.
void EnsureDriveRoot(std::string& folder);

// Name, folder and path of an entry whose texts do not all fit its record.
struct EntryTexts {
  std::string name;
  std::string folder;
  std::string path;
};

// The order of ByName: the upper-cased names' titles, then their extensions; -1, 0 or +1. The
// records' own names are compared; for entries of a list, whose names may be too long for their
// records, compare the list's Name(i) texts with the second form.
int CompareNames(const FileEntry& a, const FileEntry& b);
int CompareNames(const std::string& a, const std::string& b);

class FileList {
 public:
  FileList();
  ~FileList();
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;

  // Closes an enumeration, empties the list, `longTexts`, `unheld` and `unreadFolders` and
  // restores the default
  // settings; baseFolder, the extension table, enumFolder, enumExtension and current keep their
  // contents.
  void Reset();
  int CloseEnumeration();

  int32_t Count() const { return entries.count; }
  // The entry i, or nullptr for an index outside 0..Count()-1. The text accessors point into the
  // record or the list's long texts: valid until the list changes.
  const FileEntry* Entry(int32_t i) const;
  const char* Name(int32_t i) const;
  const char* Folder(int32_t i) const;
  const char* Path(int32_t i) const;
  // The path without baseFolder and the separator after it; the whole path when baseFolder is
  // empty.
  const char* RelativePath(int32_t i) const;
  uint32_t Size(int32_t i) const;          // 0 out of range
  DateTimeValue Modified(int32_t i) const; // all zero out of range
  bool IsFolder(int32_t i) const;          // false out of range
  int32_t Level(int32_t i) const;          // 0 out of range

  const char* CurrentName() const { return NameOf(current); }
  const char* CurrentFolder() const { return FolderOf(current); }
  const char* CurrentPath() const { return PathOf(current); }
  const char* CurrentRelativePath() const;
  uint32_t CurrentSize() const { return current.size; }
  DateTimeValue CurrentModified() const { return current.modified; }

  // ----- One folder ------------------------------------------------------------------------------
  // Adds an entry for every file of `folder` matching one of the comma-separated extensions
  // (without dots; empty list = all files), grouped by extension in list order, each group in
  // sortMode order. start must be Count(); level is stored in each new entry. Returns the
  // number added.
  int32_t FindFiles(std::string& folder, const std::string& extensionFilter, int32_t start = 0,
                    int32_t level = 0);
  int32_t FindAllFiles(std::string& folder, int32_t start = 0);
  // One extension without dot, "*" for any.
  int32_t FindFilesWithExtension(std::string& folder, int32_t start, const std::string& extension,
                                 int32_t level);
  // Fills the extension table from a comma-separated list (see file_search.cpp).
  void ParseExtensionList(const std::string& extensionFilter);

  // ----- Folder trees ----------------------------------------------------------------------------
  // Adds an entry (isFolder 1) for every subfolder of `folder`; returns the number added.
  int32_t FindSubfolders(std::string& folder, int32_t start = 0);
  // Subfolder entries and matching files of the whole tree; returns the number added. Order with
  // filesFirst clear: for each subfolder its entry, then everything below it; the folder's own
  // files last. With filesFirst set the folder's own files come first.
  int32_t FindAllInTree(std::string& folder, const std::string& extensionFilter);
  int32_t FindAllInTree(std::string& folder);
  // Only the matching files of the tree.
  int32_t FindFilesInTree(std::string& folder, const std::string& extensionFilter);
  int32_t FindFilesInTree(std::string& folder);
  // Only the subfolders; with filesFirst set a subfolder's entry follows its subtree.
  int32_t FindFoldersInTree(std::string& folder);

  // ----- One item at a time ----------------------------------------------------------------------
  // Walks the matching files, or the subfolders, of one folder without storing them: the item
  // is in `current` (read it through the Current... accessors); entries are never touched. The
  // caller ends a walk with CloseEnumeration. Files come extension by extension in list order
  // (empty list = all files), each as the directory search delivers them, filtered by
  // filterFlags; subfolders pass SkipHidden and SkipSystem only, and a link to a folder is
  // delivered as a subfolder item (isLink 1). A name, folder or path too long for the record is
  // held whole beside it; nothing is cut.
  bool FirstFile(std::string& folder, const std::string& extensionFilter);
  bool FirstFile(std::string& folder);
  bool NextFile();
  bool FirstFolder(std::string& folder);
  bool NextFolder();

  // ----- Counting --------------------------------------------------------------------------------
  // Counts by walking; the sizes of counted files are added to totalBytes, which only Reset
  // clears. A file two extensions match counts twice.
  int32_t CountFoldersIn(std::string& folder);
  int32_t CountFilesIn(std::string& folder, const std::string& extensionFilter);
  int32_t CountFilesIn(std::string& folder);
  int32_t CountFilesWithExtension(std::string& folder, const std::string& extension);
  // CountFilesIn over the folder and every folder below it, hidden ones included; links to
  // folders are not entered, so a tree that links back into itself is counted once.
  int32_t CountFilesInTree(std::string& folder, const std::string& extensionFilter);
  int32_t CountFilesInTree(std::string& folder);

  // ----- State -----------------------------------------------------------------------------------
  RecordArray entries;                  // FileEntry records
  double totalBytes = 0.0;              // sum of the sizes of the file entries the scans stored
  std::string baseFolder;               // root of the last tree search; RelativePath strips it
  std::vector<std::string> extensions;  // extension table, one extension per slot, whole
  int32_t extensionCount = 0;           // == extensions.size()
  std::string enumFolder;               // folder of a running one-at-a-time enumeration
  uint8_t filesFirst = 0;               // tree searches: a folder's files before its subfolders
  int32_t sortMode = AsFound;
  int32_t enumExtension = 0;
  uint32_t filterFlags = 0;
  // Records a one-folder scan reserves before it fills them instead of counting; a scan that
  // finds more grows its array, so nothing is dropped.
  int32_t presetCapacity = 0;
  platform::DirectorySearch searchHandle;  // the enumeration's open search
  FindRecord findRecord;                   // the enumeration's latest raw item
  FileEntry current;                       // the enumeration's current item
  // Name, folder and path of `current` when they do not all fit its record (current.longTexts is
  // then -1).
  EntryTexts currentTexts;
  // Texts too long for their records (see FileEntry::longTexts); a deque, so the
  // texts stay where they are while more are added.
  std::deque<EntryTexts> longTexts;
  std::vector<UnheldItem> unheld;          // found items the list could not take
  // Folders the last tree searches could not read, in the order the walk met them. A folder that
  // does not exist (a root that is missing, a subfolder gone while the walk ran) is not one.
  std::vector<UnreadFolder> unreadFolders;

 private:
  const EntryTexts* LongTextsOf(const FileEntry& entry) const;
  const char* NameOf(const FileEntry& entry) const;
  const char* FolderOf(const FileEntry& entry) const;
  const char* PathOf(const FileEntry& entry) const;
  enum class TreeContent { FoldersAndFiles, Files, Folders };
  int32_t Walk(std::string& root, const std::string& extensionFilter, TreeContent content);
  bool OpenFileSlotFrom(int32_t slot);
  bool AcceptFile();
  bool AcceptFolder();
  void SetCurrent(bool isFolder);
};

}  // namespace densitor
