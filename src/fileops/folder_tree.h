// Clearing and copying whole folder trees through a FileList: the tree search collects the
// matching files, the single-file operations delete or copy them one by one, and the emptied
// subfolders go with RemoveFolderTree. Each operation starts from an empty list and leaves it
// reset.
//
// As with the other tree operations, nothing is done outside the tree named: links to folders
// below it are neither entered nor cleared, a link met as a file is removed as a link, and the
// root of the file system is refused. A trailing separator is dropped first (not at a root).
#pragma once

#include <cstdint>
#include <string>

#include "fileutil/file_calls.h"

#include "filelist/file_list.h"

namespace densitor {

// Deletes the files of the tree matching the comma-separated extension filter (empty: all files),
// then removes the subfolders left empty, and the folder itself with removeRoot. Returns the
// number of files collected for deletion; 0 when the folder does not exist (or is empty text);
// 1, with nothing deleted, for the root of the file system or of a fixed disk.
int32_t ClearFolderTree(FileList& list, std::string& folder, const std::string& extensionFilter,
                        bool removeRoot);
int32_t ClearFolderTree(FileList& list, std::string& folder);
int32_t ClearFolderTree(FileList& list, std::string& folder, bool removeRoot);
int32_t ClearFolderTree(FileList& list, std::string& folder, const std::string& extensionFilter);
// A quoted filter ("tmp") lands here rather than on the bool form.
int32_t ClearFolderTree(FileList& list, std::string& folder, const char* extensionFilter);

// Copies the tree's matching files to the same relative paths below target (created as needed),
// keeping times and attributes; folders that receive no file are not made. An empty source or
// target is the current folder. 0 when every file was copied; 1 when the source folder does not
// exist (nothing done); 2 when some file could not be listed or copied, or a folder of the tree
// could not be read.
int32_t CopyFolderTree(FileList& list, std::string& source, std::string& target,
                       const std::string& extensionFilter);
int32_t CopyFolderTree(FileList& list, std::string& source, std::string& target);
// The same with the seam of the copies' file calls passed in (file_operations.h).
int32_t CopyFolderTree(const FileCalls& calls, FileList& list, std::string& source,
                       std::string& target, const std::string& extensionFilter);

}  // namespace densitor
