// The utility library's process-wide state: one instance, given its start-up values by
// InitLibraryState (fileutil/library_init.h) when the program starts. The library is for one thread only.
#pragma once

#include <array>
#include <string>

namespace densitor {

struct LibraryState {
  // While true, the current-date queries report year 1980 and month 1.
  bool fixedDateMode = false;
  // Override folder names of the six data-folder kinds; empty when not overridden.
  std::array<std::string, 6> kindFolders;
  // The working directory at program start; empty when it could not be had.
  std::string startDirectory;
};

LibraryState& Library();

}  // namespace densitor
