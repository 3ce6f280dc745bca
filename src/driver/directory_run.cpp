// The folder mode of the driver. For now it reports an empty run: the folder search comes with the
// file list, and this file then collects the jpg files of the folder (or of the whole tree with
// /S), checks each in list order with CheckAndCorrectFile and counts the outcomes. Until then the
// summary shows 0 files, as for a folder that holds no jpg file.

#include <cstdio>

#include "driver/driver.h"

namespace densitor {

void RunDirectory(std::string& targetPath, int32_t wantedDpi, bool withSubfolders) {
  (void)targetPath;
  (void)withSubfolders;
  int32_t checkedCount = 0;
  int32_t correctedCount = 0;
  int32_t failedCount = 0;
  std::printf("\n\nKontrollierte Bilddateien : %i\n\n", static_cast<int>(checkedCount));
  std::printf("   ... %i Bilddateien geaendert auf %i dpi\n", static_cast<int>(correctedCount),
              static_cast<int>(wantedDpi));
  std::printf("   ... %i Bilddateien konnten nicht geaendert werden\n",
              static_cast<int>(failedCount));
}

}  // namespace densitor
