#include "jpeg/patch_in_place.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "jpeg/write_copying.h"

namespace densitor::jpeg {

namespace {

// The most bytes one write of a patch carries between its first and its last edit. The edits of a
// file lie in its header, a few kilobytes apart at most (JFIF, Exif, the resource block, XMP);
// the bytes between go out as they are.
constexpr uint64_t kMostInOneWrite = 256 * 1024;

// The edits as the writes that carry them: one write over the whole stretch from the first edit to
// the end of the last, where the bytes between them were read already (`known`, the file's bytes
// from its start as the header walk read them) and the stretch is not long. On a share each write
// is a request of its own. Otherwise the edits as they are.
std::vector<ByteEdit> Writes(const std::vector<ByteEdit>& edits, std::span<const uint8_t> known) {
  if (edits.size() < 2) return edits;
  uint64_t from = UINT64_MAX;
  uint64_t to = 0;
  for (const ByteEdit& edit : edits) {
    from = std::min(from, edit.at);
    to = std::max(to, edit.at + edit.after.size());
  }
  if (to > known.size() || to - from > kMostInOneWrite) return edits;
  ByteEdit whole;
  whole.at = from;
  const auto begin = known.begin() + static_cast<std::ptrdiff_t>(from);
  whole.before.assign(begin, begin + static_cast<std::ptrdiff_t>(to - from));
  whole.after = whole.before;
  OverlayEdits(whole.after, from, edits);
  return {whole};
}

// Writes the edits' new bytes (or, for `undo`, their old ones) and puts them on the disk: a file
// reported written holds its new bytes after a power cut too.
bool WriteEdits(const FileCalls& calls, std::FILE* file, const std::vector<ByteEdit>& edits,
                bool undo = false) {
  for (const ByteEdit& edit : edits) {
    const std::vector<uint8_t>& bytes = undo ? edit.before : edit.after;
    if (!calls.Seek(file, edit.at) || !calls.Write(file, bytes.data(), bytes.size())) {
      return false;
    }
  }
  return calls.FlushToDisk(file);
}

// Opens the target for patching. Unbuffered: each edit is one seek and one write of exactly its
// bytes, where a buffered update stream would read a block around every edit first.
std::FILE* OpenForPatching(MetadataGuard& guard) {
  std::FILE* file = guard.OpenForUpdate();
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// The patch through the writer lock's own stream, which stays open with the lock: the file the
// check read. Should its name lead to another file once the bytes are written (a file put in its
// place meanwhile), the old bytes go back: the line will say that nothing was written.
bool PatchLocked(const FileCalls& calls, MetadataGuard& guard, const WritePlan& plan,
                 const std::vector<ByteEdit>& writes) {
  std::FILE* file = guard.lockedStream();
  const bool ok = WriteEdits(calls, file, writes) && ReadBack(calls, file, plan) &&
                  guard.StillNamed();
  if (!ok) {
    std::clearerr(file);
    WriteEdits(calls, file, writes, true);
  }
  guard.StampThrough(file);
  return ok;
}

}  // namespace

bool PatchInPlace(const FileCalls& calls, MetadataGuard& guard, const WritePlan& plan,
                  std::span<const uint8_t> known) {
  const std::vector<ByteEdit> writes = Writes(plan.edits, known);
  if (guard.lockedStream() != nullptr) return PatchLocked(calls, guard, plan, writes);
  Stream file(calls, OpenForPatching(guard));
  if (!file) return false;
  bool ok = WriteEdits(calls, file.get(), writes) && ReadBack(calls, file.get(), plan);
  // The stamps go back through the open file, after the last write and the read back (which
  // would move the last access again), where the system lets them.
  if (ok) guard.StampThrough(file.get());
  if (ok && file.Close()) return true;
  // A close that fails may mean that written bytes did not land, or that they did: put the old
  // ones back either way.
  if (!file) file.Reset(OpenForPatching(guard));
  if (file) {
    std::clearerr(file.get());
    WriteEdits(calls, file.get(), writes, true);
    guard.StampThrough(file.get());  // the old bytes moved the last write again
  }
  return false;
}

}  // namespace densitor::jpeg
