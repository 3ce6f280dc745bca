// Data-folder paths: each data kind has a folder of its own, by default a fixed name below the
// directory the program started in, or an override folder set in the library state.
#pragma once

#include <cstdint>
#include <string>

namespace densitor {

enum DataKind : int32_t {
  DataKindDaten = 11201,
  DataKindIni = 11202,
  DataKindMsk = 11203,
  DataKindDrf = 11204,
  DataKindExp = 11205,
  DataKindTmp = 11206,
};

// out := the kind's folder: its override when one is set, else its default name ("daten", "ini",
// "msk", "drf", "exp", "tmp"); empty for a code outside 11201..11206. Returns out.
const std::string& GetKindFolder(int32_t kind, std::string& out);

// out := the path of fileName in the kind's folder, which is created (with its parents) first.
// An absolute folder (more than two characters beginning with a separator or with a drive and a
// colon; on POSIX any beginning with '/') is used as it is; a relative one lies below the start
// directory, or below the current folder when no start directory is known. A code outside
// 11201..11206 gives fileName unchanged and creates nothing. Returns out.
const std::string& MakeKindFilePath(const std::string& fileName, int32_t kind, std::string& out);

}  // namespace densitor
