// The writers' own files that a killed run can leave in a folder: temporary files (".tmp"),
// removed where nobody holds them, and backups of in-place rewrites (backup_rewrite.h), which a
// folder run looks for once per folder.
#pragma once

#include <string>

namespace densitor::jpeg {

// What one look at a folder found of the writers' own files there.
struct LeftFiles {
  int removed = 0;              // temporary files that a killed run left, removed
  bool backupsMayStand = true;  // a backup of an in-place rewrite, or another name of ours that
                                // may be one, stands there, or the folder could not be read
};
// Lists `folder` (empty: the current folder) once for the writers' files: removes the temporary
// files a killed run left there when `remove` is set (as RemoveLeftTemporaryFiles does), and tells
// whether a backup may stand there.
LeftFiles LookForLeftFiles(const std::string& folder, bool remove);

// Whether `name` is that of a temporary file of the writers (platform::IsTemporaryName: a name
// CreateTempFileBeside makes, whose last letters follow from its random part), exactly. A name a
// user gave (".densitor-abc123.tmp") and backups (".bak") are no such files.
bool IsTemporaryName(const std::string& name);
// Removes the temporary files of the writers that a killed run left in `folder` (empty: the
// current folder), each only while nobody holds it (platform::RemoveUnlessHeld): a run beside a
// live one never takes what that one writes. Returns how many were removed.
int RemoveLeftTemporaryFiles(const std::string& folder);
// The same for the folder of the file `path` names (the target of a symbolic link), where the
// writers put its temporary files.
int RemoveLeftTemporaryFilesBeside(const std::string& path);

}  // namespace densitor::jpeg
