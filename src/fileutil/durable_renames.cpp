#include "fileutil/durable_renames.h"

#include <algorithm>

namespace densitor {

namespace {

template <typename Ranges>
bool InFailedRange(const Ranges& failed, uint64_t ticket) {
  return std::any_of(failed.begin(), failed.end(), [ticket](const auto& range) {
    return ticket > range.first && ticket <= range.second;
  });
}

}  // namespace

PendingRename FolderFlushes::Note(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  FolderState& folder = folders_[FolderPart(path)];
  if (folder.pathInFolder.empty()) folder.pathInFolder = path;
  ++folder.waiting;
  return PendingRename{path, ++lastTicket_};
}

// Makes one rename durable; the lock is held on entry and on return.
bool FolderFlushes::Settle(const FileCalls& calls, std::unique_lock<std::mutex>& lock,
                           const PendingRename& rename) {
  const std::string key = FolderPart(rename.path);
  auto it = folders_.find(key);
  if (it == folders_.end()) return true;  // not noted: nothing waits for it
  bool durable = true;
  if (InFailedRange(it->second.failed, rename.ticket)) {
    durable = false;
  } else if (rename.ticket > it->second.durableUpTo) {
    uint64_t covering = rename.ticket;
    const uint64_t from = it->second.durableUpTo;
    const std::string pathInFolder = it->second.pathInFolder;
    lock.unlock();
    // Every rename noted before the system is asked lies before the flush begins.
    durable = calls.SyncFolder(pathInFolder, [this, &covering] {
      std::lock_guard<std::mutex> noting(mutex_);
      covering = lastTicket_;
    });
    lock.lock();
    it = folders_.find(key);  // still there: this rename is counted in it
    if (durable) {
      it->second.durableUpTo = std::max(it->second.durableUpTo, covering);
    } else {
      // Every rename noted up to the failure is in doubt.
      it->second.failed.emplace_back(from, lastTicket_);
    }
  }
  if (--it->second.waiting == 0) folders_.erase(it);
  return durable;
}

std::size_t FolderFlushes::AwaitingFlush() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t waiting = 0;
  for (const auto& entry : folders_) waiting += static_cast<std::size_t>(entry.second.waiting);
  return waiting;
}

bool FolderFlushes::MakeDurable(const FileCalls& calls,
                                const std::vector<PendingRename>& renames) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool durable = true;
  for (const PendingRename& rename : renames) durable = Settle(calls, lock, rename) && durable;
  return durable;
}

bool FolderFlushAfterRename(const FileCalls& calls, DurabilityBatch* batch,
                            const std::string& path) {
  if (batch == nullptr) return calls.SyncFolder(path);
  batch->Note(path);
  return true;
}

}  // namespace densitor
