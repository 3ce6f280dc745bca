/*
 * Sets up, empties and reads the list. Index accessors fetch a record through Entry, and its texts
 * come either from the record or from the long texts held beside it, as the record's longTexts
 * number decides. Records and long texts therefore belong together, and Reset empties both.
 * Relative paths are cut by baseFolder, which stored entries and the walk's current item share.
 */
#include "filelist/file_list.h"
#include "platform/paths.h"

#include <cstring>

namespace densitor {

// A folder that already has its separator is three characters long and stays as it is, so repeated
// calls add nothing.
void EnsureDriveRoot(std::string& folder) {
  if (folder.size() == 2 && folder[1] == ':') folder += platform::kPathSeparator;
}

FileList::FileList() {
  // Reset leaves current alone, so it is zeroed here; its texts then read as empty before a walk
  // has delivered an item.
  std::memset(static_cast<void*>(&current), 0, sizeof current);
  Reset();
}

FileList::~FileList() {
  CloseEnumeration();
  entries.Release();
}

void FileList::Reset() {
  CloseEnumeration();
  entries.Release();
  entries.SetRecordSize(sizeof(FileEntry));
  // Records refer to these texts by position, so they may go only together with the records.
  longTexts.clear();
  unheld.clear();
  unreadFolders.clear();
  totalBytes = 0.0;
  filesFirst = 0;
  sortMode = AsFound;
  filterFlags = 0;
  presetCapacity = 0;
}

int FileList::CloseEnumeration() {
  searchHandle.Close();
  return 0;
}

const FileEntry* FileList::Entry(int32_t i) const {
  return static_cast<const FileEntry*>(entries.At(i));
}

// A record whose long-text number the list does not know (copied in from elsewhere) shows the
// texts it holds itself.
const EntryTexts* FileList::LongTextsOf(const FileEntry& entry) const {
  const int32_t k = entry.longTexts;
  // A copy of a walk's item with -1 shows the texts of whatever item is current now.
  if (k < 0) return &currentTexts;
  // Numbers count from 1: k = 1 is longTexts[0], while 0 means the record's own texts.
  if (k > 0 && static_cast<std::size_t>(k) <= longTexts.size()) {
    return &longTexts[static_cast<std::size_t>(k) - 1];
  }
  return nullptr;
}

const char* FileList::NameOf(const FileEntry& entry) const {
  const EntryTexts* texts = LongTextsOf(entry);
  return texts != nullptr ? texts->name.c_str() : entry.name;
}

const char* FileList::FolderOf(const FileEntry& entry) const {
  const EntryTexts* texts = LongTextsOf(entry);
  return texts != nullptr ? texts->folder.c_str() : entry.folder;
}

const char* FileList::PathOf(const FileEntry& entry) const {
  const EntryTexts* texts = LongTextsOf(entry);
  return texts != nullptr ? texts->path.c_str() : entry.path;
}

const char* FileList::Name(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? NameOf(*entry) : nullptr;
}

const char* FileList::Folder(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? FolderOf(*entry) : nullptr;
}

const char* FileList::Path(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? PathOf(*entry) : nullptr;
}

namespace {
// `path` without the first strlen(base) + 1 characters; never past its end.
const char* StripBase(const char* path, const std::string& base) {
  if (base.empty()) return path;
  // For a base "C:\" (3 characters) the joined path is "C:\\a.txt"; skipping 4 leaves "a.txt". The
  // path is not compared with the base.
  const std::size_t skip = base.size() + 1;
  const std::size_t length = std::strlen(path);
  return path + (skip < length ? skip : length);
}
}  // namespace

// Starting a walk also sets baseFolder, which changes what is cut from entries stored earlier.
const char* FileList::RelativePath(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? StripBase(PathOf(*entry), baseFolder) : nullptr;
}

const char* FileList::CurrentRelativePath() const { return StripBase(PathOf(current), baseFolder); }

uint32_t FileList::Size(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? entry->size : 0;
}

DateTimeValue FileList::Modified(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? entry->modified : DateTimeValue{};
}

bool FileList::IsFolder(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr && entry->isFolder != 0;
}

int32_t FileList::Level(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? entry->level : 0;
}

}  // namespace densitor
