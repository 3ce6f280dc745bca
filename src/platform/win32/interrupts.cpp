// Win32 backend of interrupts.h. Only Win32 code belongs here.
//
// A console control handler that notes Ctrl+C, Ctrl+Break and the closing of the console while a
// hold lives, and otherwise leaves them to the system.

#include <windows.h>

#include "platform/interrupts_internal.h"

namespace densitor::platform {

namespace {

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnControl(DWORD event) {
  if (!NoteInterruptIfHeld()) return FALSE;  // the system's default: the process ends
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Closing the console, logging off, shutting down: the process ends when this handler returns,
  // so it never returns; the run finishes the files being written and ends itself (the system
  // waits a few seconds at most).
  for (;;) Sleep(INFINITE);
}

}  // namespace

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnControl, TRUE); }

}  // namespace densitor::platform
