#include "fileutil/safe_write.h"

#include "base/status.h"
#include "platform/file_locks.h"
#include "platform/guarded_renames.h"

namespace densitor {

bool SafeWrite::Create(const platform::FileSettings* like) {
  file_.Reset(calls_.CreateTemp(target_, path_, like));
  open_ = static_cast<bool>(file_);
  written_ = 0;
  stamped_ = false;
  return open_;
}

bool SafeWrite::Write(const uint8_t* data, std::size_t size) {
  if (!calls_.Write(file_.get(), data, size)) return false;
  written_ += size;
  return true;
}

Copied SafeWrite::CopyFrom(platform::QuietReader& from, uint64_t at, uint64_t end) {
  return CopyStretch(calls_, from, at, end, file_.get(), written_);
}

bool SafeWrite::Verify(const std::function<bool(std::FILE* file)>& check,
                       const std::function<bool(const std::string& path)>& byName) {
  return check(file_.get()) || (byName && byName(path_));
}

void SafeWrite::StampOpenFile(const platform::FileTimesUtc& stamps) {
  stamped_ = platform::SetStreamTimesUtc(file_.get(), stamps) == Status::Ok;
}

KeepResult SafeWrite::Keep(const Keeping& keeping, const std::string* as) {
  const std::string& destination = as != nullptr ? *as : target_;
  // The stamps go through the open file where the platform can (no name looked up), else by name
  // once it is closed.
  if (keeping.stamps != nullptr && file_) StampOpenFile(*keeping.stamps);
  bool ok = file_.Close();
  if (ok && keeping.settings) ok = keeping.settings(path_);
  if (ok && keeping.stamps != nullptr && !stamped_) {
    platform::SetFileTimesUtc(path_, *keeping.stamps);
  }
  nameTaken_ = false;
  const auto rename = [&] {
    if (keeping.by == KeepBy::Rename) return calls_.RenameOver(path_, destination);
    return keeping.checked != nullptr ? ReplaceChecked(destination, *keeping.checked)
                                      : calls_.Replace(path_, destination);
  };
  if (ok) {
    ok = rename();
    if (!ok && keeping.retry) ok = keeping.retry(rename);
  }
  if (!ok) {
    if (!nameTaken_ || open_) Discard();
    return KeepResult::NotKept;
  }
  open_ = false;  // the new file is the target now
  const bool durable = FolderFlushAfterRename(calls_, keeping.batch, destination);
  return durable || !keeping.flushMustSucceed ? KeepResult::Kept : KeepResult::NotDurable;
}

bool SafeWrite::ReplaceChecked(const std::string& destination, const platform::FileId& checked) {
  const Status exchanged = calls_.Exchange(path_, destination);
  if (exchanged == Status::Unsupported) {
    // No exchange here: the name is looked at right before a plain replace.
    nameTaken_ = platform::NameHolds(destination, checked) != Status::Ok;
    return !nameTaken_ && calls_.Replace(path_, destination);
  }
  if (exchanged != Status::Ok) return false;
  if (platform::NameHolds(path_, checked) == Status::Ok) {
    // The checked file went out of the name's way, as planned; a removal that fails leaves it
    // under the temporary name for the next folder run to clear.
    platform::RemoveFile(path_);
    return true;
  }
  // Another file stood under the name: it gets its name back, and the new content its temporary
  // name, from which it is removed. Should the exchange back fail, neither name is touched
  // further: the other file is never removed.
  nameTaken_ = true;
  if (platform::ExchangeNames(path_, destination) != Status::Ok) open_ = false;
  return false;
}

void SafeWrite::Discard() {
  file_.Close();
  if (open_) platform::RemoveFile(path_);
  open_ = false;
}

}  // namespace densitor
