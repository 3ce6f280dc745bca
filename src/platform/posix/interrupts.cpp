// POSIX backend of interrupts.h. Only POSIX code belongs here.
//
// Handlers for SIGINT, SIGTERM and SIGHUP that only note the signal while a hold lives, and
// otherwise give it its default action again.

#include <signal.h>

#include "platform/interrupts_internal.h"

namespace densitor::platform {

namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal) {
  if (NoteInterruptIfHeld()) return;
  // No hold: the default action, as if no handler were there.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void InstallInterruptHandler() {
  for (int signal : kHeldSignals) {
    struct sigaction current {};
    // A signal the process was started to ignore (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // calls in progress go on instead of failing
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace densitor::platform
