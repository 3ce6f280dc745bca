#include "jpeg/replace_by_copy.h"

#include <string>

#include "fileutil/safe_write.h"
#include "platform/file_settings.h"
#include "jpeg/write_copying.h"

namespace densitor::jpeg {

Replacing InsertByReplacing(const WriteContext& context, MetadataGuard& guard,
                            platform::QuietReader& file, std::span<const uint8_t> known,
                            const WritePlan& plan) {
  const FileCalls& calls = context.Calls();
  SafeWrite replacement(calls, guard.target());
  // Created like the target (its mode, where the platform takes it), so that giving it the
  // target's settings mostly has nothing left to change.
  if (!replacement.Create(&guard.facts().settings)) return Replacing::Failed;
  if (platform::CarryOverSettingsTo(guard.target(), guard.facts().settings,
                                    replacement.file()) != Status::Ok) {
    return Replacing::WouldLoseSettings;  // the new file is discarded
  }
  uint64_t written = 0;
  // Read back through the same descriptor once it is on the disk: what the file system holds.
  // The new file holds the whole file as it was opened (nobody changed it since: see below).
  bool ok = CopyPlanned(calls, file, known, replacement.file(), plan, written) &&
            written == file.size() + plan.Growth() && replacement.FlushToDisk() &&
            replacement.Verify([&](std::FILE* out) { return ReadBack(calls, out, plan); },
                               [&](const std::string& path) {
                                 return ReadBackByName(calls, path, plan);
                               });
  // The new content carries the file's stamps before it takes its place, so that a kill right
  // after the replace leaves no new modification time either: given through the open file after
  // its last write and read, where the platform can, else by name in the keep.
  if (ok) replacement.StampOpenFile(guard.facts().times);
  ok = replacement.Close() && ok;
  if (!ok) return Replacing::Failed;
  // Another program that began writing the file meanwhile keeps it. The original is closed
  // before it is replaced (Win32 cannot replace an open file), right after the question.
  const bool alone = NobodyElseWrites(guard, &file);
  file.Close();
  if (!alone) return Replacing::OtherWriter;
  Keeping keeping;
  // The new file carries the settings the target had at the start; should the last look have
  // seen them changed (or not for certain the same), they go over once more, so that they are
  // current at the replace.
  if (!guard.SettingsAsTaken()) {
    keeping.settings = [&guard](const std::string& newFile) {
      return platform::CarryOverSettings(guard.target(), newFile) == Status::Ok;
    };
  }
  keeping.stamps = &guard.facts().times;
  bool retried = false;
  if (guard.readOnly()) {
    // Some systems replace no read-only file: the bit cleared for the replace alone.
    keeping.retry = [&guard, &retried](const std::function<bool()>& again) {
      retried = true;
      guard.ClearAttributes();
      const bool replaced = again();
      guard.GiveBackAttributes();
      return replaced;
    };
  }
  // The file counts as written only once the rename is durable (at once, or in the run's batch).
  keeping.batch = context.durability;
  // The new file takes the place only of the file the check read: a file another program put
  // under the name meanwhile keeps it.
  keeping.checked = &guard.identity();
  const KeepResult kept = replacement.Keep(keeping);
  // Renamed into place at the first try, the new file has the stamps and the mode the target
  // had: there is nothing to give back.
  if (kept != KeepResult::NotKept && !retried && platform::kReplaceKeepsStampsAndMode) {
    guard.KeptByReplace();
  }
  switch (kept) {
    case KeepResult::Kept: return Replacing::Done;
    case KeepResult::NotDurable: return Replacing::NotDurable;
    case KeepResult::NotKept: break;
  }
  return replacement.nameTaken() ? Replacing::OtherWriter : Replacing::Failed;
}

}  // namespace densitor::jpeg
