#include "fileutil/library_state.h"

#include "fileutil/platform/platform.h"

namespace densitor {

LibraryState& Library() {
  static LibraryState state;
  return state;
}

int InitLibraryState() {
  LibraryState& state = Library();
  state.fixedDateMode = false;
  for (std::string& folder : state.kindFolders) folder.clear();
  state.startDirectory.clear();
  if (!platform::CurrentDirectory(state.startDirectory)) state.startDirectory.clear();
  return 0;
}

}  // namespace densitor
