// The part of the interrupt hold both backends share: the count of holds and the note of an
// interrupt. The backends install their handler (InstallInterruptHandler) and let it ask
// NoteInterruptIfHeld what to do.

#include "platform/interrupts.h"

#include <atomic>
#include <mutex>

#include "platform/interrupts_internal.h"

namespace densitor::platform {

namespace {

// Lock-free atomics are safe to touch in a signal handler.
std::atomic<int> holds{0};
std::atomic<bool> requested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace

bool NoteInterruptIfHeld() {
  if (holds.load() == 0) return false;
  requested.store(true);
  return true;
}

InterruptHold::InterruptHold() {
  static std::once_flag installed;
  std::call_once(installed, InstallInterruptHandler);
  holds.fetch_add(1);
}

InterruptHold::~InterruptHold() { holds.fetch_sub(1); }

bool InterruptRequested() { return requested.load(); }

}  // namespace densitor::platform
