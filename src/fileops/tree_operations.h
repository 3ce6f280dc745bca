// Folder-tree operations built on the fixed-table listings (directory_listing.h) and the
// single-file operations (file_operations.h): copying the matching files of a tree into another
// folder, deleting matching files with or without the folders, deleting the files of one folder,
// and two ways of removing a folder with its empty subfolders.
//
// What they never do:
//  - reach outside the tree they were given: below the folder named, a symbolic link or junction
//    to a folder is neither entered nor cleared; at most a link met as a file is removed as a link,
//    and the file or folder it names keeps its contents and attributes;
//  - act on the root of the file system ("/" however written, a fixed disk's root): nothing is
//    deleted and the result says so;
//  - act on an empty path, which names no folder here;
//  - report complete what is not: a listing that could not hold everything, or could not read a
//    folder of the tree, makes the result 1.
// A trailing separator is dropped before a folder is looked at (not at a root).
#pragma once

#include <string>

#include "fileutil/file_calls.h"

namespace densitor {

// sourcePattern: a folder, a separator and a name pattern whose text after the first dot is the
// extension list ("data/*.jpg", "data/*.jpgtif", "data/*" for all files); a pattern naming an
// existing folder copies all its files. The files go to the same relative places below
// targetFolder, keeping times and attributes. 0 when all were copied (also when none matched);
// 1 at the first folder that cannot be made or file that cannot be copied, or when the listing
// was incomplete (a full table, a folder of the tree that could not be read).
int CopyMatchingTree(const std::string& sourcePattern, const std::string& targetFolder);
// The same with the seam of the copies' file calls passed in (file_operations.h).
int CopyMatchingTree(const FileCalls& calls, const std::string& sourcePattern,
                     const std::string& targetFolder);

// pattern: a folder alone (all files), or a folder, a separator and a name whose extension (a dot
// within the last four characters) selects the files: "data/*.jpg", "data/*.*". The files go with
// the system's plain removal (a read-only file stays); removeSubfolders then removes the emptied
// subfolders (DeleteFolderTree), removeFolder the folder itself. 0 when everything asked for is
// gone; 1 when something remained, the listing was incomplete (a full table, a folder of the tree
// that could not be read), or the pattern was refused (an empty or root folder, an extension of
// one or two characters other than "*").
int DeleteMatchingTree(const std::string& pattern, bool removeSubfolders, bool removeFolder);

// Deletes the files of one folder with that extension ("*" for all), read-only ones included.
// A bare drive "X:" becomes "X:\" in the caller's text. 1 when the folder does not exist (or is
// empty text or a root); otherwise 0, whether or not every file went.
int DeleteFilesByExtension(std::string& folderPath, const std::string& extension);
int DeleteAllFiles(std::string& folderPath);

// Removes the files the listing of the folder finds (at most 2000), without clearing attributes.
// Always 0.
int DeleteFolderFiles(const std::string& folderPath);

// Removes the folder and every subfolder that is or becomes empty, clearing each folder's
// attributes first (and putting them back on every folder that stays); all subfolders are tried.
// True when the folder is gone or never existed.
bool RemoveFolderTree(std::string& folderPath);

// Removes the folder and its empty subfolders in name order, leaving attributes alone and stopping
// at the first branch that cannot be removed. 0 when the folder is gone or never existed, else 1.
int DeleteFolderTree(const std::string& folderPath);

}  // namespace densitor
