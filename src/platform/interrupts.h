// Holding the interrupts of a run: Ctrl+C, termination and hang-up (POSIX: SIGINT, SIGTERM,
// SIGHUP; Win32: Ctrl+C, Ctrl+Break and closing the console window). While a hold lives they do
// not end the process but are noted, so that the files being written are finished and the run
// stops cleanly between files; without a hold they act as the system's default does (the process
// ends at once), which is safe while nothing is being written.
#pragma once

namespace densitor::platform {

// Notes interrupts instead of ending the process while it lives; holds may nest and may be taken
// on any thread.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

// Whether an interrupt was noted under a hold since the process started. Safe on any thread.
bool InterruptRequested();

}  // namespace densitor::platform
