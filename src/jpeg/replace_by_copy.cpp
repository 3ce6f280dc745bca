#include "jpeg/replace_by_copy.h"

#include <string>

#include "jpeg/durable_renames.h"
#include "jpeg/file_calls.h"
#include "jpeg/write_copying.h"

namespace densitor::jpeg {

Replacing InsertByReplacing(MetadataGuard& guard, platform::QuietReader& file,
                            std::span<const uint8_t> known, const WritePlan& plan) {
  std::string tempPath;
  Stream temp(files::CreateTemp(guard.target(), tempPath));
  if (!temp) return Replacing::Failed;
  if (platform::CarryOverSettingsTo(guard.target(), guard.facts().settings, temp.get()) !=
      Status::Ok) {
    temp.Close();
    platform::RemoveFile(tempPath);
    return Replacing::WouldLoseSettings;
  }
  uint64_t written = 0;
  // Read back through the same descriptor once it is on the disk: what the file system holds.
  // The new file holds the whole file as it was opened (nobody changed it since: see below).
  bool ok = CopyPlanned(file, known, temp.get(), plan, written) &&
            written == file.size() + plan.Growth() && files::FlushToDisk(temp.get()) &&
            (ReadBack(temp.get(), plan) || ReadBackByName(tempPath, plan));
  ok = temp.Close() && ok;
  // Another program that began writing the file meanwhile keeps it. The original is closed
  // before it is replaced (Win32 cannot replace an open file), right after the question.
  ok = ok && NobodyElseWrites(guard, &file);
  file.Close();
  // The new file carries the settings the target had at the start; should the last look have
  // seen them changed (or not for certain the same), they go over once more, so that they are
  // current at the replace.
  if (ok && !guard.SettingsAsTaken()) {
    ok = platform::CarryOverSettings(guard.target(), tempPath) == Status::Ok;
  }
  if (ok) {
    // The new content carries the file's stamps before it takes its place, so that a kill right
    // after the replace leaves no new modification time either.
    guard.StampTimes(tempPath);
    ok = files::Replace(tempPath, guard.target());
    // Renamed into place, the new file has the stamps and the mode the target had: there is
    // nothing to give back.
    if (ok && platform::kReplaceKeepsStampsAndMode) guard.KeptByReplace();
    if (!ok && guard.readOnly()) {
      // Some systems replace no read-only file: clear the bit for the replace alone.
      guard.ClearAttributes();
      ok = files::Replace(tempPath, guard.target());
      guard.GiveBackAttributes();
    }
    // The file has its new content now; it counts as written only once the rename is durable
    // (at once, or in a batch with others: durable_renames.h).
    if (ok) return FolderFlushAfterRename(guard.target()) ? Replacing::Done : Replacing::Failed;
  }
  platform::RemoveFile(tempPath);
  return Replacing::Failed;
}

}  // namespace densitor::jpeg
