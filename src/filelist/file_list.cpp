#include "filelist/file_list.h"

#include <cstring>

namespace densitor {

void EnsureDriveRoot(std::string& folder) {
  if (folder.size() == 2 && folder[1] == ':') folder += platform::kPathSeparator;
}

FileList::FileList() {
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
  unheld.clear();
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

const char* FileList::Name(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? entry->name : nullptr;
}

const char* FileList::Folder(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? entry->folder : nullptr;
}

const char* FileList::Path(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? entry->path : nullptr;
}

namespace {
// `path` without the first strlen(base) + 1 characters; never past its end.
const char* StripBase(const char* path, const std::string& base) {
  if (base.empty()) return path;
  const std::size_t skip = base.size() + 1;
  const std::size_t length = std::strlen(path);
  return path + (skip < length ? skip : length);
}
}  // namespace

const char* FileList::RelativePath(int32_t i) const {
  const FileEntry* entry = Entry(i);
  return entry != nullptr ? StripBase(entry->path, baseFolder) : nullptr;
}

const char* FileList::CurrentRelativePath() const { return StripBase(current.path, baseFolder); }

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
