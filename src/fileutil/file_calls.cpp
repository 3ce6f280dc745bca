/*
 * Carries out the writers' file calls, with the hook able to refuse one before the system is
 * asked. Most methods ask through Allowed and turn a refusal into the same false, null or IoError
 * that a real failure gives, so callers need one error path. Write asks the hook itself, because
 * the hook may also change the bytes. Streams for writing under a lock or to a temporary file are
 * made unbuffered here, right after they are opened.
 */
#include "fileutil/file_calls.h"

#include <climits>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/guarded_renames.h"
#include "platform/paths.h"

namespace densitor {

const FileCalls& FileCalls::Plain() {
  static const FileCalls plain;
  return plain;
}

// The member is cleared before the close, so the destructor or a second Close never closes the
// same stream twice, even when the first close failed. With nothing held the answer is true.
bool Stream::Close() {
  if (file_ == nullptr) return true;
  std::FILE* file = file_;
  file_ = nullptr;
  return calls_->Close(file);
}

std::FILE* FileCalls::Open(const std::string& path, const char* mode) const {
  std::FILE* file = nullptr;
  if (Allowed(FileCall::Open)) platform::OpenFile(path, mode, file);
  return file;
}

bool FileCalls::TakeLock(platform::LockedFile& lock, const platform::QuietReader& reader,
                         const std::string& path, bool forWriting, Status& status) const {
  // A refused lock reports IoError, so status is set on either path.
  status = Allowed(FileCall::Open) ? lock.Take(reader, path, forWriting) : Status::IoError;
  // Unbuffered, as the writers' other streams: each write goes to the system as it is.
  if (status == Status::Ok && lock.stream() != nullptr) {
    std::setvbuf(lock.stream(), nullptr, _IONBF, 0);
  }
  return status == Status::Ok;
}

bool FileCalls::OpenLocked(platform::LockedFile& lock, const std::string& path,
                           const platform::FileId& expected, Status& status) const {
  status = Allowed(FileCall::Open) ? lock.Open(path, expected, true) : Status::IoError;
  if (status == Status::Ok) std::setvbuf(lock.stream(), nullptr, _IONBF, 0);
  return status == Status::Ok;
}

std::FILE* FileCalls::Duplicate(std::FILE* file) const {
  std::FILE* copy = nullptr;
  if (Allowed(FileCall::Open)) platform::DuplicateStream(file, copy);
  return copy;
}

Status FileCalls::Exchange(const std::string& first, const std::string& second) const {
  return Allowed(FileCall::Replace) ? platform::ExchangeNames(first, second) : Status::IoError;
}

bool FileCalls::OpenReader(const std::string& path, platform::QuietReader& reader) const {
  return Allowed(FileCall::Open) && reader.Open(path) == Status::Ok;
}

std::FILE* FileCalls::CreateTemp(const std::string& beside, std::string& tempPath,
                                 const platform::FileSettings* like) const {
  std::FILE* file = nullptr;
  // The hook is asked first, so a refusal creates no file and leaves tempPath as it was.
  if (Allowed(FileCall::Open) &&
      platform::CreateTempFileBeside(beside, tempPath, file, like) == Status::Ok) {
    std::setvbuf(file, nullptr, _IONBF, 0);
  }
  return file;
}

bool FileCalls::Close(std::FILE* file) const {
  // The hook's answer is kept until after fclose: returning early on a refusal would leak the
  // stream.
  const bool allowed = Allowed(FileCall::Close);
  const bool closed = std::fclose(file) == 0;
  return allowed && closed;
}

bool FileCalls::ReadAt(platform::QuietReader& reader, uint64_t offset, uint8_t* data,
                       std::size_t size, std::size_t& got) const {
  got = 0;
  return Allowed(FileCall::Read) && reader.ReadAt(offset, data, size, got) == Status::Ok;
}

bool FileCalls::ReadStreamAt(std::FILE* file, uint64_t offset, uint8_t* data, std::size_t size,
                             std::size_t& got) const {
  got = 0;
  return Allowed(FileCall::Read) &&
         platform::ReadStreamAt(file, offset, data, size, got) == Status::Ok;
}

Status FileCalls::CopyInSystem(platform::QuietReader& reader, uint64_t offset, uint64_t length,
                               std::FILE* to, uint64_t& copied) const {
  copied = 0;
  // A refusal must come before the Unsupported answer: CopyStretch takes Unsupported as the sign
  // to copy through memory, which would hide the failure.
  if (!Allowed(FileCall::Write)) return Status::IoError;
  if (!systemCopies_) return Status::Unsupported;
  return reader.CopyTo(offset, length, to, copied);
}

bool FileCalls::Read(std::FILE* file, uint8_t* data, std::size_t size, std::size_t& got) const {
  got = 0;
  if (!Allowed(FileCall::Read)) return false;
  got = std::fread(data, 1, size, file);
  // A short count alone is no error: 40 of 100 bytes at the end of the file give true with got 40.
  // Only a short count with the stream's error flag set fails.
  return got == size || std::ferror(file) == 0;
}

bool FileCalls::Seek(std::FILE* file, uint64_t offset) const {
  if (!Allowed(FileCall::Seek)) return false;
  // fseek takes a long. Where that has 32 bits, offset 2147483648 is refused here instead of
  // turning negative in the cast.
  if (offset > static_cast<uint64_t>(LONG_MAX)) return false;
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

bool FileCalls::Write(std::FILE* file, const uint8_t* data, std::size_t size) const {
  if (hook_) {
    // The hook gets a copy, since the caller's bytes are const. It can change them but not their
    // number, so size still holds for the write.
    std::vector<uint8_t> landing(data, data + size);
    if (!hook_(FileCall::Write, landing)) return false;
    return size == 0 || std::fwrite(landing.data(), 1, size, file) == size;
  }
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

bool FileCalls::Flush(std::FILE* file) const {
  return Allowed(FileCall::Flush) && std::fflush(file) == 0;
}

bool FileCalls::FlushToDisk(std::FILE* file) const {
  return Allowed(FileCall::FlushToDisk) && platform::FlushToDisk(file) == Status::Ok;
}

bool FileCalls::Replace(const std::string& replacement, const std::string& target) const {
  return Allowed(FileCall::Replace) &&
         platform::ReplaceCarried(replacement, target) == Status::Ok;
}

bool FileCalls::RenameOver(const std::string& from, const std::string& to) const {
  return Allowed(FileCall::Rename) && platform::RenameReplacing(from, to) == Status::Ok;
}

bool FileCalls::SyncFolder(const std::string& path, const std::function<void()>& starting) const {
  if (!Allowed(FileCall::SyncFolder)) return false;
  // Runs after the hook's consent and before the flush, because FolderFlushes::Settle reads its
  // last ticket here. If that is 7, the flush counts for tickets up to 7, and a rename noted as 8
  // meanwhile needs another. Reading it later could count a rename the flush missed.
  if (starting) starting();
  return platform::SyncFolderOf(path) == Status::Ok;
}

bool FileCalls::Truncate(std::FILE* file, uint64_t size) const {
  return Allowed(FileCall::Truncate) && platform::TruncateFile(file, size) == Status::Ok;
}

bool FileCalls::Rename(const std::string& from, const std::string& to) const {
  // The flush goes straight to the platform, so the hook sees one Rename and no SyncFolder. False
  // can also mean that the rename was done and only its flush failed.
  return RenameOver(from, to) && platform::SyncFolderOf(to) == Status::Ok;
}

bool FileCalls::Remove(const std::string& path) const {
  return Allowed(FileCall::Remove) && platform::RemoveFile(path) == Status::Ok;
}

std::string FolderPart(const std::string& path) {
  // A backslash is an ordinary name character where the separator is '/'. Keeping the separator in
  // the result tells the root ("/a" gives "/") from the current folder, which is empty.
  const char* separators = platform::kPathSeparator == '/' ? "/" : "\\/";
  const std::size_t at = path.find_last_of(separators);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

}  // namespace densitor
