// POSIX backend of the interrupt hold: handlers for SIGINT, SIGTERM and SIGHUP that only note the
// signal while a hold lives, and otherwise give it its default action again.
// Only POSIX code belongs here.

#include <signal.h>

#include <atomic>
#include <mutex>

#include "fileutil/platform/interrupts.h"

namespace densitor::platform {

namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Lock-free atomics are safe to touch in a signal handler.
std::atomic<int> holds{0};
std::atomic<bool> requested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void OnSignal(int signal) {
  if (holds.load() > 0) {
    requested.store(true);
    return;
  }
  // No hold: the default action, as if no handler were there.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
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
  });
}

}  // namespace

InterruptHold::InterruptHold() {
  InstallOnce();
  holds.fetch_add(1);
}

InterruptHold::~InterruptHold() { holds.fetch_sub(1); }

bool InterruptRequested() { return requested.load(); }

}  // namespace densitor::platform
