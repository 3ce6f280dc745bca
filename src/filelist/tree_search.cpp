// Subfolder scans and the tree searches.
//
// The walk keeps its own stack of folders instead of recursing, so a tree of any depth costs heap
// memory only. It does not descend into symbolic links or junctions to folders (their entry is
// kept), so it cannot loop or leave the tree. A folder it cannot read keeps its own entry and goes
// to the list's unreadFolders, so a caller can say that its contents were not seen. What it finds
// is collected first and stored in one step at the end: the entries grow once, however many
// folders the tree has.

#include <utility>
#include <vector>

#include "filelist/file_list.h"
#include "filelist/search_internal.h"

namespace densitor {

int32_t FileList::FindSubfolders(std::string& folder, int32_t start) {
  EnsureDriveRoot(folder);
  if (start == 0) totalBytes = 0.0;
  std::vector<search::FoundItem> items;
  search::ScanSubfolders(folder, sortMode, filterFlags, items);
  return search::StoreItems(*this, start, items);
}

int32_t FileList::FindAllInTree(std::string& folder, const std::string& extensionFilter) {
  return Walk(folder, extensionFilter, TreeContent::FoldersAndFiles);
}

int32_t FileList::FindAllInTree(std::string& folder) {
  return Walk(folder, std::string(), TreeContent::FoldersAndFiles);
}

int32_t FileList::FindFilesInTree(std::string& folder, const std::string& extensionFilter) {
  return Walk(folder, extensionFilter, TreeContent::Files);
}

int32_t FileList::FindFilesInTree(std::string& folder) {
  return Walk(folder, std::string(), TreeContent::Files);
}

int32_t FileList::FindFoldersInTree(std::string& folder) {
  return Walk(folder, std::string(), TreeContent::Folders);
}

int32_t FileList::Walk(std::string& root, const std::string& extensionFilter,
                       TreeContent content) {
  using search::FoundItem;
  EnsureDriveRoot(root);
  baseFolder = root;
  const bool withFiles = content != TreeContent::Folders;
  if (withFiles) ParseExtensionList(extensionFilter);
  const int32_t start = Count();

  std::vector<FoundItem> found;
  // A file scan that starts the list afresh clears totalBytes first, as a one-folder scan does.
  bool clearBytes = false;
  auto scanFiles = [&](const std::string& folder, int32_t depth) {
    for (const std::string& extension : extensions) {
      if (start == 0 && found.empty()) clearBytes = true;
      search::ScanFiles(folder, extension, depth, sortMode, filterFlags, presetCapacity, found);
    }
  };

  // One folder being walked: its subfolders (always in search order, never filtered: the list's
  // settings act on files only) and the next one to visit.
  struct Frame {
    std::string folder;
    int32_t depth = 0;
    std::vector<FoundItem> subfolders;
    std::size_t next = 0;
  };
  auto enter = [&](std::string folder, int32_t depth) {
    Frame frame;
    EnsureDriveRoot(folder);
    frame.folder = std::move(folder);
    frame.depth = depth;
    if (filesFirst && withFiles) scanFiles(frame.folder, depth);
    Status readStatus = Status::Ok;
    search::ScanSubfolders(frame.folder, AsFound, 0, frame.subfolders, &readStatus);
    if (readStatus != Status::Ok && readStatus != Status::NotFound) {
      unreadFolders.push_back(UnreadFolder{frame.folder, readStatus});
    }
    return frame;
  };

  std::vector<Frame> stack;
  stack.push_back(enter(root, 0));
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.subfolders.size()) {
      FoundItem& subfolder = frame.subfolders[frame.next++];
      subfolder.level = frame.depth;
      const bool descend = !subfolder.isLink;
      // Folder-only searches with filesFirst put a subfolder's entry after its subtree.
      const bool entryNow = content == TreeContent::FoldersAndFiles ||
                            (content == TreeContent::Folders && (!filesFirst || !descend));
      if (entryNow) found.push_back(subfolder);
      if (descend) {
        std::string path = subfolder.path;
        const int32_t depth = frame.depth + 1;
        stack.push_back(enter(std::move(path), depth));  // `frame` is not used after this
      }
      continue;
    }
    if (!filesFirst && withFiles) scanFiles(frame.folder, frame.depth);
    stack.pop_back();
    if (content == TreeContent::Folders && filesFirst && !stack.empty()) {
      const Frame& parent = stack.back();
      found.push_back(parent.subfolders[parent.next - 1]);
    }
  }

  if (clearBytes) totalBytes = 0.0;
  return search::StoreItems(*this, start, found);
}

}  // namespace densitor
