#include "fileutil/library_init.h"

#include "platform/folders.h"

namespace densitor {

int InitLibraryState() {
  LibraryState& state = Library();
  state.fixedDateMode = false;
  for (std::string& folder : state.kindFolders) folder.clear();
  state.startDirectory.clear();
  if (platform::CurrentDirectory(state.startDirectory) != Status::Ok) {
    state.startDirectory.clear();
  }
  return 0;
}

}  // namespace densitor
