#include "base/library_state.h"

namespace densitor {

LibraryState& Library() {
  static LibraryState state;
  return state;
}

}  // namespace densitor
