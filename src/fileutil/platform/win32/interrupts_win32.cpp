// Win32 backend of the interrupt hold: a console control handler that notes Ctrl+C, Ctrl+Break
// and the closing of the console while a hold lives, and otherwise leaves them to the system.
// Only Win32 code belongs here.

#include <windows.h>

#include <atomic>
#include <mutex>

#include "fileutil/platform/interrupts.h"

namespace densitor::platform {

namespace {

std::atomic<int> holds{0};
std::atomic<bool> requested{false};

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnControl(DWORD event) {
  if (holds.load() == 0) return FALSE;  // the system's default: the process ends
  requested.store(true);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Closing the console, logging off, shutting down: the process ends when this handler returns,
  // so it never returns; the run finishes the files being written and ends itself (the system
  // waits a few seconds at most).
  for (;;) Sleep(INFINITE);
}

void InstallOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] { SetConsoleCtrlHandler(OnControl, TRUE); });
}

}  // namespace

InterruptHold::InterruptHold() {
  InstallOnce();
  holds.fetch_add(1);
}

InterruptHold::~InterruptHold() { holds.fetch_sub(1); }

bool InterruptRequested() { return requested.load(); }

}  // namespace densitor::platform
