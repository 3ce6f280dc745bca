#include "fileutil/safe_write.h"

#include "base/status.h"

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
  const auto rename = [&] {
    return keeping.by == KeepBy::ReplaceCarried ? calls_.Replace(path_, destination)
                                                : calls_.RenameOver(path_, destination);
  };
  if (ok) {
    ok = rename();
    if (!ok && keeping.retry) ok = keeping.retry(rename);
  }
  if (!ok) {
    Discard();
    return KeepResult::NotKept;
  }
  open_ = false;  // the new file is the target now
  const bool durable = FolderFlushAfterRename(calls_, keeping.batch, destination);
  return durable || !keeping.flushMustSucceed ? KeepResult::Kept : KeepResult::NotDurable;
}

void SafeWrite::Discard() {
  file_.Close();
  if (open_) platform::RemoveFile(path_);
  open_ = false;
}

}  // namespace densitor
