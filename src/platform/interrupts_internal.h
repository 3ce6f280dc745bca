// Between the shared interrupt hold (interrupts.cpp) and the backend's handler.
#pragma once

namespace densitor::platform {

// Installs the backend's handler; called once, by the first hold.
void InstallInterruptHandler();

// Called by the handler for each interrupt: true when a hold lives (the interrupt is noted and
// the process goes on), false when the system's default action is to follow.
bool NoteInterruptIfHeld();

}  // namespace densitor::platform
