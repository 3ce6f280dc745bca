#include "jpeg/leftover_files.h"

#include <vector>

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "fileutil/file_calls.h"
#include "platform/temporary_names.h"

namespace densitor::jpeg {

bool IsTemporaryName(const std::string& name) { return platform::IsTemporaryName(name); }

int RemoveLeftTemporaryFilesBeside(const std::string& path) {
  return RemoveLeftTemporaryFiles(FolderPart(platform::ResolveForWrite(path)));
}

int RemoveLeftTemporaryFiles(const std::string& folder) {
  return LookForLeftFiles(folder, true).removed;
}

LeftFiles LookForLeftFiles(const std::string& folder, bool remove) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != platform::kPathSeparator) {
    prefix += platform::kPathSeparator;
  }
  LeftFiles left;
  left.backupsMayStand = false;
  // Collected first: a search is not disturbed by removals while it runs.
  std::vector<std::string> found;
  platform::DirectorySearch search;
  FindRecord record;
  for (bool more = search.First(prefix + ".densitor-*", record); more;
       more = search.Next(record)) {
    // Every name of ours but a temporary file's may be a backup (or become one: a backup is
    // written under a temporary name first, renamed only when complete).
    if (!IsTemporaryName(record.name)) {
      left.backupsMayStand = true;
      continue;
    }
    if ((record.attributes & (kAttrDirectory | kAttrReparsePoint)) != 0) continue;
    found.push_back(prefix + record.name);
  }
  if (search.ReadStatus() != Status::Ok) left.backupsMayStand = true;
  search.Close();
  for (const std::string& path : found) {
    if (remove && platform::RemoveUnlessHeld(path) == Status::Ok) ++left.removed;
  }
  return left;
}

}  // namespace densitor::jpeg
