// Folder-tree operations over the fixed-table listings.

#include "fileops/tree_operations.h"

#include <cstdint>
#include <vector>

#include "filelist/file_list.h"
#include "filelist/search_internal.h"
#include "fileops/directory_listing.h"
#include "fileops/file_operations.h"
#include "fileutil/file_probes.h"
#include "fileutil/paths.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/name_pattern.h"

namespace densitor {

namespace {

using search::JoinPath;

// A folder a deleting operation may work in: not empty text, not the file system's root.
bool MayDeleteIn(const std::string& folder) {
  return !folder.empty() && !platform::IsRootOfFileSystem(folder);
}

// Runs a tree listing and tells whether it left anything out, keeping tableFull raised for later
// readers as the listings do.
int32_t ListTree(const std::string& folder, const std::string& extensionList, bool& incomplete) {
  ListingState& state = Listings();
  const uint8_t before = state.tableFull;
  state.tableFull = 0;
  const int32_t n = ListFilesTree(folder, extensionList, 0);
  incomplete = state.tableFull != 0;
  state.tableFull = static_cast<uint8_t>(before | state.tableFull);
  return n;
}

// Removes a file without clearing its attributes: a read-only file stays, on every platform (the
// POSIX system would let it go with its folder writable). A link goes as a link.
void RemovePlainly(const std::string& path) {
  uint32_t attributes = 0;
  // A link whose target is gone has no attributes to read, and goes as a link as well.
  if (platform::QueryAttributes(path, attributes) != Status::Ok ||
      (attributes & kAttrReparsePoint) != 0) {
    platform::RemoveLink(path);
  } else if ((attributes & kAttrReadOnly) == 0) {
    platform::RemoveFile(path);
  }
}

std::vector<std::string> SortedSubfolders(const std::string& folder) {
  const int32_t m = ListSubfoldersSorted(folder);
  return std::vector<std::string>(Listings().subfolderNames, Listings().subfolderNames + m);
}

std::size_t LastSeparator(const std::string& text) { return text.find_last_of("\\/"); }

// The extension list of a deleting pattern, or false when the pattern is refused. A list of one
// or two characters would mean all files to the listing; only "*" may say that.
bool DeletePatternParts(const std::string& text, std::string& folder, std::string& list) {
  folder = WithoutTrailingSeparators(text);
  list.clear();
  if (folder.empty()) return false;
  if (FolderExists(folder) && !platform::HasWildcards(folder)) return true;
  for (std::size_t back = 0; back < 4 && back < folder.size(); ++back) {
    const std::size_t dot = folder.size() - 1 - back;
    if (folder[dot] != '.') continue;
    list = folder.substr(dot + 1);
    if (LastSeparator(list) != std::string::npos) {  // a dot inside a folder name
      list.clear();
      return true;
    }
    const std::size_t slash = LastSeparator(folder.substr(0, dot));
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    if (list.size() < 3 && list != "*") return false;
    return !folder.empty();
  }
  return true;
}

}  // namespace

int CopyMatchingTree(const std::string& sourcePattern, const std::string& targetFolder) {
  return CopyMatchingTree(FileCalls::Plain(), sourcePattern, targetFolder);
}

int CopyMatchingTree(const FileCalls& calls, const std::string& sourcePattern,
                     const std::string& targetFolder) {
  const std::string pattern = WithoutTrailingSeparators(sourcePattern);
  std::string folder;
  std::string list;
  if (!pattern.empty() && FolderExists(pattern) && !platform::HasWildcards(pattern)) {
    folder = pattern;
  } else {
    const std::size_t slash = LastSeparator(pattern);
    folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash);
    const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    const std::size_t dot = name.find('.');
    list = dot == std::string::npos ? name : name.substr(dot + 1);
  }

  bool incomplete = false;
  const int32_t n = ListTree(folder, list, incomplete);
  // The table is read whole before any copy, since nothing below may list again meanwhile.
  struct Listed {
    std::string folder;
    std::string name;
    uint32_t size;
  };
  std::vector<Listed> files;
  files.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    files.push_back(Listed{Listings().fileFolders[i], Listings().fileNames[i],
                           Listings().fileSizes[i]});
  }
  for (const Listed& file : files) {
    // The file's folder below the source folder, whole when the source is the current folder.
    std::string below;
    if (folder.empty()) {
      below = file.folder;
    } else if (file.folder.size() > folder.size()) {
      below = file.folder.substr(folder.size() + 1);
    }
    const std::string destinationFolder =
        below.empty() ? targetFolder : JoinPath(targetFolder, below.c_str());
    if (!destinationFolder.empty() && MakeFolderPath(destinationFolder) != 0) return 1;
    if (CopyFileChecked(calls, JoinPath(file.folder, file.name.c_str()),
                        JoinPath(destinationFolder, file.name.c_str()), true, true,
                        static_cast<int32_t>(file.size)) != 0) {
      return 1;
    }
  }
  return incomplete ? 1 : 0;
}

int DeleteMatchingTree(const std::string& pattern, bool removeSubfolders, bool removeFolder) {
  std::string folder;
  std::string list;
  if (!DeletePatternParts(pattern, folder, list) || !MayDeleteIn(folder)) return 1;

  bool incomplete = false;
  const int32_t n = ListTree(folder, list, incomplete);
  int result = incomplete ? 1 : 0;
  for (int32_t i = 0; i < n; ++i) {
    const std::string path = JoinPath(Listings().fileFolders[i], Listings().fileNames[i]);
    RemovePlainly(path);
    if (FileExists(path)) result = 1;
  }
  if (removeSubfolders) {
    for (const std::string& name : SortedSubfolders(folder)) {
      if (DeleteFolderTree(JoinPath(folder, name.c_str())) != 0 && result == 0) result = 1;
    }
  }
  if (removeFolder && DeleteFolderTree(folder) != 0) result = 1;
  return result;
}

int DeleteFilesByExtension(std::string& folderPath, const std::string& extension) {
  EnsureDriveRoot(folderPath);
  const std::string folder = WithoutTrailingSeparators(folderPath);
  if (!MayDeleteIn(folder) || !FolderExists(folder)) return 1;
  platform::DirectorySearch search;
  FindRecord record;
  if (!search.First(JoinPath(folder, ("*." + extension).c_str()), record)) return 0;
  do {
    if ((record.attributes & kAttrDirectory) != 0) continue;
    DeleteFileForced(JoinPath(folder, record.name));
  } while (search.Next(record));
  return 0;
}

int DeleteAllFiles(std::string& folderPath) { return DeleteFilesByExtension(folderPath, "*"); }

int DeleteFolderFiles(const std::string& folderPath) {
  const std::string folder = WithoutTrailingSeparators(folderPath);
  if (!MayDeleteIn(folder)) return 0;
  const int32_t n = ListFilesSorted(folder, "", 0);
  std::vector<std::string> names(Listings().fileNames, Listings().fileNames + n);
  for (const std::string& name : names) RemovePlainly(JoinPath(folder, name.c_str()));
  return 0;
}

bool RemoveFolderTree(std::string& folderPath) {
  EnsureDriveRoot(folderPath);
  std::string folder = WithoutTrailingSeparators(folderPath);
  if (!MayDeleteIn(folder)) return false;
  if (!FolderExists(folder)) return true;
  const uint32_t attributes = GetPathAttributes(folder);
  SetPathAttributes(folder, 0);
  if (platform::RemoveFolder(folder) == Status::Ok || !FolderExists(folder)) return true;

  FileList subfolders;
  const int32_t m = subfolders.FindSubfolders(folder);
  for (int32_t i = 0; i < m; ++i) {
    if (subfolders.Entry(i)->isLink != 0) continue;  // never entered, never removed
    std::string path = subfolders.Path(i);
    RemoveFolderTree(path);
  }
  subfolders.Reset();
  if (platform::RemoveFolder(folder) == Status::Ok || !FolderExists(folder)) return true;
  if (attributes != kInvalidFileAttributes) SetPathAttributes(folder, attributes);
  return false;
}

int DeleteFolderTree(const std::string& folderPath) {
  const std::string folder = WithoutTrailingSeparators(folderPath);
  if (!MayDeleteIn(folder)) return 1;
  if (!FolderExists(folder)) return 0;
  if (platform::RemoveFolder(folder) == Status::Ok || !FolderExists(folder)) return 0;
  const std::vector<std::string> names = SortedSubfolders(folder);
  if (names.empty()) return 1;
  for (const std::string& name : names) {
    if (DeleteFolderTree(JoinPath(folder, name.c_str())) != 0) return 1;
  }
  return platform::RemoveFolder(folder) == Status::Ok || !FolderExists(folder) ? 0 : 1;
}

}  // namespace densitor
