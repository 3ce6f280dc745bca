#include "jpeg/durable_renames.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "jpeg/file_calls.h"

namespace densitor::jpeg {

namespace {

thread_local RenameBatch* openBatch = nullptr;

// What is known of one folder's renames while any of them is waiting for MakeDurable.
struct FolderState {
  std::string pathInFolder;  // a name in the folder, for the flush
  uint64_t durableUpTo = 0;  // every rename of the folder up to this ticket is durable
  // Ranges of tickets (first, last] that a failed flush had to cover.
  std::vector<std::pair<uint64_t, uint64_t>> failed;
  int64_t waiting = 0;  // renames noted and not yet made durable
};

struct Ledger {
  std::mutex mutex;
  uint64_t lastTicket = 0;
  std::map<std::string, FolderState> folders;
};

Ledger& TheLedger() {
  static Ledger ledger;
  return ledger;
}

PendingRename Note(const std::string& path) {
  Ledger& ledger = TheLedger();
  std::lock_guard<std::mutex> lock(ledger.mutex);
  FolderState& folder = ledger.folders[files::FolderPart(path)];
  if (folder.pathInFolder.empty()) folder.pathInFolder = path;
  ++folder.waiting;
  return PendingRename{path, ++ledger.lastTicket};
}

bool InFailedRange(const FolderState& folder, uint64_t ticket) {
  return std::any_of(folder.failed.begin(), folder.failed.end(),
                     [ticket](const auto& range) {
                       return ticket > range.first && ticket <= range.second;
                     });
}

// Makes one rename durable; the lock is held on entry and on return.
bool Settle(Ledger& ledger, std::unique_lock<std::mutex>& lock, const PendingRename& rename) {
  const std::string key = files::FolderPart(rename.path);
  auto it = ledger.folders.find(key);
  if (it == ledger.folders.end()) return true;  // not noted: nothing waits for it
  bool durable = true;
  if (InFailedRange(it->second, rename.ticket)) {
    durable = false;
  } else if (rename.ticket > it->second.durableUpTo) {
    uint64_t covering = rename.ticket;
    const uint64_t from = it->second.durableUpTo;
    const std::string pathInFolder = it->second.pathInFolder;
    lock.unlock();
    // Every rename noted before the system is asked lies before the flush begins.
    durable = files::SyncFolder(pathInFolder, [&ledger, &covering] {
      std::lock_guard<std::mutex> noting(ledger.mutex);
      covering = ledger.lastTicket;
    });
    lock.lock();
    it = ledger.folders.find(key);  // still there: this rename is counted in it
    if (durable) {
      it->second.durableUpTo = std::max(it->second.durableUpTo, covering);
    } else {
      // Every rename noted up to the failure is in doubt.
      it->second.failed.emplace_back(from, ledger.lastTicket);
    }
  }
  if (--it->second.waiting == 0) ledger.folders.erase(it);
  return durable;
}

}  // namespace

RenameBatch::RenameBatch() : outer_(openBatch) { openBatch = this; }

RenameBatch::~RenameBatch() {
  openBatch = outer_;
  MakeDurable(pending_);
}

std::vector<PendingRename> RenameBatch::Take() { return std::exchange(pending_, {}); }

bool FolderFlushAfterRename(const std::string& path) {
  if (openBatch == nullptr) return files::SyncFolder(path);
  openBatch->pending_.push_back(Note(path));
  return true;
}

std::size_t RenamesAwaitingFlush() {
  Ledger& ledger = TheLedger();
  std::lock_guard<std::mutex> lock(ledger.mutex);
  std::size_t waiting = 0;
  for (const auto& entry : ledger.folders) {
    waiting += static_cast<std::size_t>(entry.second.waiting);
  }
  return waiting;
}

bool MakeDurable(const std::vector<PendingRename>& renames) {
  Ledger& ledger = TheLedger();
  std::unique_lock<std::mutex> lock(ledger.mutex);
  bool durable = true;
  for (const PendingRename& rename : renames) durable = Settle(ledger, lock, rename) && durable;
  return durable;
}

}  // namespace densitor::jpeg
