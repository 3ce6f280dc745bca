// One-at-a-time walks over the files or subfolders of one folder, and the counts built on them.
// A walk holds one directory search open (searchHandle) and keeps nothing but the current item.

#include <cstring>
#include <utility>
#include <vector>

#include "filelist/file_list.h"
#include "filelist/search_internal.h"
#include "fileutil/reconnect_retry.h"
#include "platform/file_status.h"
#include "platform/folders.h"

namespace densitor {

namespace {

// "folder<sep>last", or last alone for an empty folder text.
std::string PatternIn(const std::string& folder, const std::string& last) {
  return search::JoinPath(folder, last);
}

void CopyText(char* target, const std::string& text) {
  std::memcpy(target, text.data(), text.size());
  target[text.size()] = '\0';
}

// Starts a walk in `folder`: the drive root completed, the folder remembered, and its drive
// reconnected when a search of it finds nothing.
void BeginWalk(FileList& list, std::string& folder) {
  EnsureDriveRoot(folder);
  list.enumFolder = folder;
  list.baseFolder = folder;
  platform::DirectorySearch probe;
  FindRecord record;
  SearchWithReconnect(probe, PatternIn(folder, "*.*"), record);
}

}  // namespace

void FileList::SetCurrent(bool isFolder) {
  std::memset(static_cast<void*>(&current), 0, sizeof current);
  currentTexts = EntryTexts{};
  std::string path = search::JoinPath(enumFolder, findRecord.name);
  const bool nameFits = findRecord.name.size() < kEntryNameBytes;
  const bool textsFit = enumFolder.size() < kEntryFolderBytes && path.size() < kEntryPathBytes;
  if (nameFits) CopyText(current.name, findRecord.name);
  if (textsFit) {
    CopyText(current.folder, enumFolder);
    CopyText(current.path, path);
  }
  if (!nameFits || !textsFit) {
    currentTexts = EntryTexts{findRecord.name, enumFolder, std::move(path)};
    current.longTexts = -1;
  }
  current.modified = search::ListedDate(findRecord.lastWriteTime);
  current.isLink = (findRecord.attributes & kAttrReparsePoint) != 0 ? 1 : 0;
  current.identified = findRecord.identified ? 1 : 0;
  current.id = findRecord.id;
  if (isFolder) {
    current.isFolder = 1;
  } else {
    current.size = findRecord.size;
  }
}

// Opens the search for the first extension slot from `slot` on that finds anything.
bool FileList::OpenFileSlotFrom(int32_t slot) {
  for (; slot < extensionCount; ++slot) {
    enumExtension = slot;
    const std::string pattern =
        PatternIn(enumFolder, "*." + extensions[static_cast<std::size_t>(slot)]);
    if (searchHandle.First(pattern, findRecord)) return true;
  }
  return false;
}

bool FileList::AcceptFile() {
  if ((findRecord.attributes & kAttrDirectory) != 0) return false;
  const std::string path = search::JoinPath(enumFolder, findRecord.name);
  if (search::FileSkipped(path, findRecord, filterFlags)) return false;
  SetCurrent(false);
  return true;
}

bool FileList::AcceptFolder() {
  if ((findRecord.attributes & kAttrDirectory) == 0 || platform::IsDotOrDotDot(findRecord.name)) {
    return false;
  }
  const std::string path = search::JoinPath(enumFolder, findRecord.name);
  if (search::HiddenOrSystemSkipped(path, filterFlags)) return false;
  SetCurrent(true);
  return true;
}

bool FileList::FirstFile(std::string& folder, const std::string& extensionFilter) {
  // The list may lie in the extension table itself, which parsing rewrites.
  const std::string filter = extensionFilter;
  ParseExtensionList(filter);
  BeginWalk(*this, folder);
  enumExtension = 0;
  if (!OpenFileSlotFrom(0)) return false;
  if (AcceptFile()) return true;
  return NextFile();
}

bool FileList::FirstFile(std::string& folder) { return FirstFile(folder, std::string()); }

bool FileList::NextFile() {
  for (;;) {
    if (!searchHandle.IsOpen() || !searchHandle.Next(findRecord)) {
      CloseEnumeration();
      if (!OpenFileSlotFrom(enumExtension + 1)) return false;
    }
    if (AcceptFile()) return true;
  }
}

bool FileList::FirstFolder(std::string& folder) {
  BeginWalk(*this, folder);
  if (!searchHandle.First(PatternIn(enumFolder, "*.*"), findRecord)) return false;
  if (AcceptFolder()) return true;
  return NextFolder();
}

bool FileList::NextFolder() {
  while (searchHandle.IsOpen() && searchHandle.Next(findRecord)) {
    if (AcceptFolder()) return true;
  }
  return false;
}

int32_t FileList::CountFoldersIn(std::string& folder) {
  int32_t n = 0;
  if (FirstFolder(folder)) {
    do {
      ++n;
    } while (NextFolder());
  }
  CloseEnumeration();
  return n;
}

int32_t FileList::CountFilesWithExtension(std::string& folder, const std::string& extension) {
  int32_t n = 0;
  if (FirstFile(folder, extension)) {
    do {
      totalBytes += CurrentSize();
      ++n;
    } while (NextFile());
  }
  CloseEnumeration();
  return n;
}

int32_t FileList::CountFilesIn(std::string& folder, const std::string& extensionFilter) {
  // Every FirstFile rewrites the extension table, so the items are held apart from it.
  ParseExtensionList(extensionFilter);
  const std::vector<std::string> items = extensions;
  int32_t total = 0;
  for (const std::string& item : items) total += CountFilesWithExtension(folder, item);
  return total;
}

int32_t FileList::CountFilesIn(std::string& folder) { return CountFilesIn(folder, "*"); }

int32_t FileList::CountFilesInTree(std::string& folder, const std::string& extensionFilter) {
  // A stack of folders still to count instead of recursion: any depth costs heap memory only.
  const std::string filter = extensionFilter;
  int32_t total = CountFilesIn(folder, filter);
  std::vector<std::string> pending;
  auto addSubfolders = [&pending](std::string parent) {
    FileList subfolders;
    subfolders.FindSubfolders(parent);
    for (int32_t i = subfolders.Count() - 1; i >= 0; --i) {
      // A link to a folder may lead back up the tree: it is not entered.
      if (subfolders.Entry(i)->isLink == 0) pending.emplace_back(subfolders.Path(i));
    }
  };
  addSubfolders(folder);
  while (!pending.empty()) {
    std::string next = std::move(pending.back());
    pending.pop_back();
    total += CountFilesIn(next, filter);
    addSubfolders(next);
  }
  return total;
}

int32_t FileList::CountFilesInTree(std::string& folder) { return CountFilesInTree(folder, "*"); }

}  // namespace densitor
