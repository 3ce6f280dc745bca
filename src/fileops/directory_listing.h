// Fixed-table directory listings: the matching files of one folder sorted by name and extension,
// the subfolders of one folder sorted by name, the matching files of a whole tree folder by folder,
// and counts that store nothing. Everything lands in the one process-wide ListingState, which the
// growable collections (directory_collection.h) share; the library is for one thread only.
//
// Extension lists are concatenated three-character extensions without dots ("jpgtif"); a list
// shorter than three characters means all files, characters after the last full group are ignored.
//
// Nothing is ever stored cut: a name that does not fit its slot, a folder whose search pattern does
// not fit the pattern buffer, a subfolder path too long to search and a file or subfolder beyond
// the 2000 slots are left out, and tableFull tells the caller the listing is incomplete. A folder
// that is there but cannot be read (no permission, a path the system refuses) raises it too; one
// that is not there lists nothing and raises nothing.
//
// A symbolic link or junction to a folder is no subfolder here: the listings neither list nor
// enter it, so a walk stays inside the tree it was given and never loops. An empty folder path
// means the current folder; what is found there is named by its plain name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filelist/record_array.h"

namespace densitor {

constexpr int32_t kListingSlots = 2000;
constexpr std::size_t kListingNameBytes = 200;    // 199 characters and the terminating zero
constexpr std::size_t kListingFolderBytes = 260;
// The search pattern of a listing (folder, separator, "*." and the extension) has at most this
// many characters.
constexpr std::size_t kListingPatternChars = 199;

struct ListingState {
  char fileNames[kListingSlots][kListingNameBytes];
  char fileFolders[kListingSlots][kListingFolderBytes];  // written by ListFilesTree only
  uint32_t fileSizes[kListingSlots];
  int32_t fileCount;  // entries stored by the last file listing or collection
  uint8_t tableFull;  // raised when a listing left something out; no listing lowers it
  char subfolderNames[kListingSlots][kListingNameBytes];
  int32_t listedBytes;       // size sum since the last listing started at index 0; wraps
  double listedBytesExact;   // the same sum without overflow (collections)
  char listingRoot[kListingFolderBytes];  // root of the running tree collection
  RecordArray entryArray;                 // records of the collections
  RecordArray subfolderArray;             // subfolder names of CollectSubfolderNames
  // Raised when a collection left something out (a path too long for its field or search, no
  // memory for a record); lowered when a collection starts afresh at index 0.
  uint8_t collectionIncomplete;
};

// The process-wide state, zeroed at start.
ListingState& Listings();

// The files of folderPath matching extensionList, stored from slot startIndex on in ascending
// order of "%-190s.%s" (upper-cased name without extension, padded, a dot, the extension). Returns
// the number stored; a startIndex outside 0..2000 stores nothing and returns 0.
int32_t ListFilesSorted(const std::string& folderPath, const std::string& extensionList,
                        int32_t startIndex);
// The subfolders of folderPath into subfolderNames from slot 0 on, ordered by their names with a
// to z upper-cased. Returns the number stored; more than 2000 raise tableFull.
int32_t ListSubfoldersSorted(const std::string& folderPath);
// The matching files of the whole tree, depth first in pre-order: a folder's own files in key
// order, then each subfolder in name order with everything below it. Fills fileNames,
// fileFolders and fileSizes from startIndex on; returns the number stored.
int32_t ListFilesTree(const std::string& folderPath, const std::string& extensionList,
                      int32_t startIndex);
// Counts; no table changes. A file matching two extensions of the list counts twice.
int32_t CountFiles(const std::string& folderPath, const std::string& extensionList);
int32_t CountSubfolders(const std::string& folderPath);

// The extensions of a list: one per full three-character group, or "*" for a shorter list.
std::vector<std::string> SplitExtensionGroups(const std::string& extensionList);

}  // namespace densitor
