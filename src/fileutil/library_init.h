// Start-up of the utility library's process-wide state (base/library_state.h).
#pragma once

#include "base/library_state.h"

namespace densitor {

// Gives the state its start-up values (no fixed dates, no overrides, the current directory as
// start directory). Returns 0.
int InitLibraryState();

}  // namespace densitor
