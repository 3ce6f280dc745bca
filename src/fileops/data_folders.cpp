// Data-folder paths.

#include "fileops/data_folders.h"

#include "filelist/search_internal.h"
#include "fileops/file_operations.h"
#include "base/library_state.h"
#include "platform/paths.h"

namespace densitor {

namespace {

// Turns a data kind into a folder name, then into a file path whose folder is created on the way.
// The slot is the kind minus DataKindDaten, so this order must follow the codes: 11203 gives slot
// 2, "msk".
constexpr const char* kDefaultFolders[] = {"daten", "ini", "msk", "drf", "exp", "tmp"};

bool IsAbsoluteFolder(const std::string& folder) {
  if (platform::kPathSeparator == '/' && !folder.empty() && folder[0] == '/') return true;
  // A bare "C:" has only two characters and counts as relative; "C:x" is absolute.
  return folder.size() > 2 && (folder[0] == '\\' || folder[0] == '/' || folder[1] == ':');
}

}  // namespace

const std::string& GetKindFolder(int32_t kind, std::string& out) {
  out.clear();
  if (kind < DataKindDaten || kind > DataKindTmp) return out;
  const std::size_t slot = static_cast<std::size_t>(kind - DataKindDaten);
  const std::string& override = Library().kindFolders[slot];
  out = override.empty() ? kDefaultFolders[slot] : override;
  return out;
}

const std::string& MakeKindFilePath(const std::string& fileName, int32_t kind, std::string& out) {
  std::string folder;
  GetKindFolder(kind, folder);
  // Empty only for a code out of range, because an empty override has already fallen back to the
  // default name.
  if (folder.empty()) {
    out = fileName;
    return out;
  }
  if (!IsAbsoluteFolder(folder)) folder = search::JoinPath(Library().startDirectory, folder.c_str());
  // The folder made is the one the path names, whatever the current folder is now.
  MakeFolderPath(folder);
  out = search::JoinPath(folder, fileName.c_str());
  return out;
}

}  // namespace densitor
