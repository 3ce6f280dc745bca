// Clearing and copying folder trees through a FileList.

#include "fileops/folder_tree.h"

#include "fileops/file_operations.h"
#include "fileops/tree_operations.h"
#include "filelist/search_internal.h"
#include "fileutil/file_probes.h"
#include "fileutil/paths.h"
#include "platform/folders.h"

namespace densitor {

// Collects the matching files, deletes them one by one, then hands the subfolders to
// RemoveFolderTree, which only takes folders that are or become empty. A folder still holding an
// unmatched file therefore stays.
int32_t ClearFolderTree(FileList& list, std::string& folder, const std::string& extensionFilter,
                        bool removeRoot) {
  // Works on the caller's own text, so a bare drive "X:" comes back as "X:\"; the separators are
  // dropped only in the local copy.
  EnsureDriveRoot(folder);
  std::string root = WithoutTrailingSeparators(folder);
  if (root.empty() || !FolderExists(root)) return 0;
  if (platform::IsRootOfFileSystem(root)) return 1;

  list.Reset();
  const int32_t n = list.FindFilesInTree(root, extensionFilter);
  // Links met as files go as links: DeleteFileForced never works through one.
  for (int32_t i = 0; i < n; ++i) DeleteFileForced(list.Path(i));
  list.Reset();

  FileList subfolders;
  const int32_t m = subfolders.FindSubfolders(root);
  for (int32_t i = 0; i < m; ++i) {
    if (subfolders.Entry(i)->isLink != 0) continue;  // its contents lie outside the tree
    std::string path = subfolders.Path(i);
    // The result is not looked at: a subfolder that stays does not change the count returned.
    RemoveFolderTree(path);
  }
  subfolders.Reset();
  if (removeRoot) RemoveFolderTree(root);
  return n;
}

int32_t ClearFolderTree(FileList& list, std::string& folder) {
  return ClearFolderTree(list, folder, std::string(), false);
}

int32_t ClearFolderTree(FileList& list, std::string& folder, bool removeRoot) {
  return ClearFolderTree(list, folder, std::string(), removeRoot);
}

int32_t ClearFolderTree(FileList& list, std::string& folder, const std::string& extensionFilter) {
  return ClearFolderTree(list, folder, extensionFilter, false);
}

int32_t ClearFolderTree(FileList& list, std::string& folder, const char* extensionFilter) {
  // Without this overload a quoted filter would pick the bool form, since C++ prefers the built-in
  // conversion from pointer to bool over building a std::string. The pointer must not be null.
  return ClearFolderTree(list, folder, std::string(extensionFilter), false);
}

int32_t CopyFolderTree(FileList& list, std::string& source, std::string& target,
                       const std::string& extensionFilter) {
  return CopyFolderTree(FileCalls::Plain(), list, source, target, extensionFilter);
}

int32_t CopyFolderTree(const FileCalls& calls, FileList& list, std::string& source,
                       std::string& target, const std::string& extensionFilter) {
  EnsureDriveRoot(source);
  EnsureDriveRoot(target);
  std::string from = WithoutTrailingSeparators(source);
  const std::string to = WithoutTrailingSeparators(target);
  // Checked before the target is created, so a missing source leaves no new folder behind. An
  // empty source skips the check.
  if (!from.empty() && !FolderExists(from)) return 1;
  if (!to.empty() && !FolderExists(to)) CreateFolderPath(to);

  list.Reset();
  const int32_t n = list.FindFilesInTree(from, extensionFilter);
  list.baseFolder = from;
  // Files the list could not hold, and folders the search could not read, are not copied.
  bool failed = !list.unheld.empty() || !list.unreadFolders.empty();
  for (int32_t i = 0; i < n; ++i) {
    // With source "/a" and target "/t", the file "/a/b/c.jpg" goes to "/t/b/c.jpg", and the folder
    // "/t/b" is made first.
    const std::string destination = search::JoinPath(to, list.RelativePath(i));
    const std::string destinationFolder = GetDirectoryPart(destination);
    if (!destinationFolder.empty()) CreateFolderPath(destinationFolder);
    // A failed copy does not stop the loop; the remaining files are still tried and the result
    // becomes 2.
    if (CopyFileLongPath(calls, list.Path(i), destination) != 0) failed = true;
  }
  // Must come after the loop, which reads its paths from the list.
  list.Reset();
  return failed ? 2 : 0;
}

int32_t CopyFolderTree(FileList& list, std::string& source, std::string& target) {
  return CopyFolderTree(list, source, target, std::string());
}

}  // namespace densitor
