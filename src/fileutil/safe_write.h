// The one way the writers put new content where a file is, or beside it: a new file is created
// beside the target, written, flushed to the disk and verified, and then either kept (it takes
// the target's place in one rename, carrying what the target must keep) or discarded. Killed at
// any instant or out of disk space, the target is the old file or the new one, never a mix; a
// killed write may leave the new file under its temporary name (".densitor-XXXXXX.tmp"), which
// it holds while it is open, so that a later run can tell it from a live one's and remove it.
//
// The JPEG writers use it to replace a file that grows and to write the backup of a rewrite in
// place; the file operations use it for every copy. Every call goes through the FileCalls seam
// the caller passes in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "fileutil/copy_pieces.h"
#include "fileutil/durable_renames.h"
#include "fileutil/file_calls.h"
#include "platform/files.h"
#include "platform/times.h"

namespace densitor {

// How a kept file takes its place.
enum class KeepBy {
  // The new file carries what the target carries (platform::CarryOverSettingsTo, current at the
  // keep) and replaces it (FileCalls::Replace).
  ReplaceCarried,
  // A plain rename over whatever stands under the name (FileCalls::RenameOver).
  Rename,
};

// The steps of keeping a new file, in their order: its settings, its stamps, the rename, the
// folder flush.
struct Keeping {
  KeepBy by = KeepBy::ReplaceCarried;
  // Gives the new file what the target must keep besides its stamps (mode, owner, attributes,
  // extended attributes, ACL); false stops the keep. Empty: nothing to give.
  std::function<bool(const std::string& newFile)> settings;
  // The stamps the new file takes right before the rename (a kill right after it leaves no new
  // modification time); nullptr: the stamps it got from being written.
  const platform::FileTimesUtc* stamps = nullptr;
  // Called once when the rename failed: it may make room for one more try (a system that
  // replaces no read-only file: the bit cleared for the rename alone) by calling `again`, and
  // answers whether that try succeeded. Empty: no second try.
  std::function<bool(const std::function<bool()>& again)> retry;
  // The folder flush that makes the rename durable: noted in the batch when there is one (the run
  // flushes before it reports the file), else done at once.
  DurabilityBatch* batch = nullptr;
  // The file the target's name must still hold for the new file to take its place (ReplaceCarried
  // only): the new file is exchanged in, and the name the old one went to must then hold that
  // file, which is removed; else the two are exchanged back, and the file another program put
  // under the name keeps it, untouched (nameTaken). Where the system exchanges no names, the name
  // is looked at right before the replace. nullptr: a plain replace.
  const platform::FileId* checked = nullptr;
  // Whether a failed folder flush makes the keep fail (the file operations take the rename as
  // done and the flush as best effort).
  bool flushMustSucceed = true;
};

// How a keep ended.
enum class KeepResult {
  Kept,        // the new file stands under the target's name, durably (or noted in the batch)
  NotKept,     // the target is as it was; the new file is gone
  NotDurable,  // the new file stands under the target's name; whether that outlives a power
               // cut is not known (its folder flush failed)
};

class SafeWrite {
 public:
  // Nothing is created yet: see Create.
  SafeWrite(const FileCalls& calls, std::string target)
      : calls_(calls), target_(std::move(target)), file_(calls) {}
  // A new file that was neither kept nor discarded is discarded.
  ~SafeWrite() { Discard(); }
  SafeWrite(const SafeWrite&) = delete;
  SafeWrite& operator=(const SafeWrite&) = delete;

  // Creates the new, empty file beside the target, open for writing and reading, unbuffered;
  // `like`: what a look saw of the file it is to stand in for (FileCalls::CreateTemp).
  bool Create(const platform::FileSettings* like = nullptr);
  const FileCalls& calls() const { return calls_; }
  const std::string& target() const { return target_; }
  // The new file's name and its stream (nullptr once closed).
  const std::string& path() const { return path_; }
  std::FILE* file() const { return file_.get(); }

  // Writes at the stream's position; the bytes written are counted in written().
  bool Write(const uint8_t* data, std::size_t size);
  // Copies `from` from `at` up to `end` (CopyStretch); Ended when `from` ended before it.
  Copied CopyFrom(platform::QuietReader& from, uint64_t at, uint64_t end);
  uint64_t written() const { return written_; }
  // Puts what was written on the disk.
  bool FlushToDisk() { return calls_.FlushToDisk(file_.get()); }
  // Reads the new file back: `check` through its own descriptor; where that fails, `byName`
  // (when given) through a new open of its name (some network file systems hand out a new file's
  // first descriptor for writing alone, whatever was asked).
  bool Verify(const std::function<bool(std::FILE* file)>& check,
              const std::function<bool(const std::string& path)>& byName = {});
  // Gives the new file, after its last write, the stamps `stamps` through the open file where the
  // platform can (platform::SetStreamTimesUtc); Keep then gives them by name no more when it is
  // asked for these stamps.
  void StampOpenFile(const platform::FileTimesUtc& stamps);
  // Closes the new file; false when the close failed (a tail lost on a full disk shows here).
  bool Close() { return file_.Close(); }

  // Puts the closed new file in the target's place (or at `as`, when given): settings, stamps,
  // rename, folder flush (see Keeping). NotKept removes the new file.
  KeepResult Keep(const Keeping& keeping, const std::string* as = nullptr);
  // Closes and removes the new file.
  void Discard();
  // Whether the last Keep found another file than Keeping::checked under the target's name.
  bool nameTaken() const { return nameTaken_; }

 private:
  const FileCalls& calls_;
  std::string target_;
  std::string path_;
  Stream file_;
  uint64_t written_ = 0;
  bool open_ = false;     // a new file stands under path_
  bool stamped_ = false;  // the stamps went through the open file (StampOpenFile)
  bool nameTaken_ = false;

  bool ReplaceChecked(const std::string& destination, const platform::FileId& checked);
};

}  // namespace densitor
