#include "jpeg/patch_in_place.h"

#include <cstdio>
#include <vector>

#include "jpeg/write_copying.h"

namespace densitor::jpeg {

namespace {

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
// bytes, where a buffered update stream would read a block around every edit first (an XMP packet
// rewritten in place has hundreds of small edits).
std::FILE* OpenForPatching(MetadataGuard& guard) {
  std::FILE* file = guard.OpenForUpdate();
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

bool PatchInPlace(const FileCalls& calls, MetadataGuard& guard, const WritePlan& plan) {
  Stream file(calls, OpenForPatching(guard));
  if (!file) return false;
  bool ok = WriteEdits(calls, file.get(), plan.edits) && ReadBack(calls, file.get(), plan);
  if (ok && file.Close()) return true;
  // A close that fails may mean that written bytes did not land, or that they did: put the old
  // ones back either way.
  if (!file) file.Reset(OpenForPatching(guard));
  if (file) {
    std::clearerr(file.get());
    WriteEdits(calls, file.get(), plan.edits, true);
  }
  return false;
}

}  // namespace densitor::jpeg
