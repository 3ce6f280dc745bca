/*
 * Puts an optional hook in front of the file operations, so that each can be made to fail on
 * demand. A wrapper asks the hook first and reports failure if it refuses, mostly without touching
 * the file; Close still closes, and Write also lets the hook change the bytes. The hook and the
 * system-copy switch are shared by the whole process. The hook has no lock, so set it while no
 * other thread makes file calls.
 */
#include "jpeg/file_calls.h"

#include <atomic>
#include <climits>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace densitor::jpeg {

namespace {

FileCallHook& Hook() {
  static FileCallHook hook;
  return hook;
}

// With no hook set, every call is allowed.
bool Allowed(FileCall call) { return !Hook() || Hook()(call, {}); }

std::atomic<bool>& SystemCopies() {
  static std::atomic<bool> use{true};
  return use;
}

}  // namespace

void SetFileCallHook(FileCallHook hook) { Hook() = std::move(hook); }

void UseSystemCopies(bool use) { SystemCopies() = use; }

// The handle is released even when the hook refuses, and forgotten even when fclose fails, since
// it may not be used again. A second Close finds null and returns true.
bool Stream::Close() {
  if (file_ == nullptr) return true;
  const bool allowed = Allowed(FileCall::Close);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return allowed && closed;
}

namespace files {

std::FILE* Open(const std::string& path, const char* mode) {
  std::FILE* file = nullptr;
  if (Allowed(FileCall::Open)) platform::OpenFile(path, mode, file);
  return file;
}

bool OpenReader(const std::string& path, platform::QuietReader& reader) {
  return Allowed(FileCall::Open) && reader.Open(path) == Status::Ok;
}

std::FILE* CreateTemp(const std::string& beside, std::string& tempPath) {
  std::FILE* file = nullptr;
  if (Allowed(FileCall::Open) &&
      platform::CreateTempFileBeside(beside, tempPath, file) == Status::Ok) {
    // Without a buffer, a failed write shows at the write itself and not at a later flush or
    // close.
    std::setvbuf(file, nullptr, _IONBF, 0);
  }
  return file;
}

bool ReadAt(platform::QuietReader& reader, uint64_t offset, uint8_t* data, std::size_t size,
            std::size_t& got) {
  got = 0;
  return Allowed(FileCall::Read) && reader.ReadAt(offset, data, size, got) == Status::Ok;
}

bool ReadStreamAt(std::FILE* file, uint64_t offset, uint8_t* data, std::size_t size,
                  std::size_t& got) {
  got = 0;
  return Allowed(FileCall::Read) &&
         platform::ReadStreamAt(file, offset, data, size, got) == Status::Ok;
}

Status CopyInSystem(platform::QuietReader& reader, uint64_t offset, uint64_t length,
                    std::FILE* to, uint64_t& copied) {
  copied = 0;
  // A refusal gives IoError, a switched-off system copy Unsupported, so callers can tell the two
  // apart.
  if (!Allowed(FileCall::Write)) return Status::IoError;
  if (!SystemCopies()) return Status::Unsupported;
  return reader.CopyTo(offset, length, to, copied);
}


bool Read(std::FILE* file, uint8_t* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (!Allowed(FileCall::Read)) return false;
  got = std::fread(data, 1, size, file);
  // A short read at the end of the file succeeds: asked for 4096 bytes with 100 left, it returns
  // true with got at 100.
  return got == size || std::ferror(file) == 0;
}

bool Seek(std::FILE* file, uint64_t offset) {
  if (!Allowed(FileCall::Seek)) return false;
  // Where long has 32 bits, an offset of 3000000000 exceeds LONG_MAX and is refused before the
  // cast could change it.
  if (offset > static_cast<uint64_t>(LONG_MAX)) return false;
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

bool Write(std::FILE* file, const uint8_t* data, std::size_t size) {
  if (Hook()) {
    // The hook works on a copy, so the caller's bytes stay as they are while the altered ones
    // reach the file.
    std::vector<uint8_t> landing(data, data + size);
    if (!Hook()(FileCall::Write, landing)) return false;
    return size == 0 || std::fwrite(landing.data(), 1, size, file) == size;
  }
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

bool Flush(std::FILE* file) { return Allowed(FileCall::Flush) && std::fflush(file) == 0; }

bool FlushToDisk(std::FILE* file) {
  return Allowed(FileCall::Flush) && platform::FlushToDisk(file) == Status::Ok;
}

bool Replace(const std::string& replacement, const std::string& target) {
  return Allowed(FileCall::Replace) &&
         platform::ReplaceCarried(replacement, target) == Status::Ok;
}

bool SyncFolder(const std::string& path, const std::function<void()>& starting) {
  if (!Allowed(FileCall::SyncFolder)) return false;
  // Runs only once the hook has agreed, directly before the sync.
  if (starting) starting();
  return platform::SyncFolderOf(path) == Status::Ok;
}

bool Truncate(std::FILE* file, uint64_t size) {
  return Allowed(FileCall::Truncate) && platform::TruncateFile(file, size) == Status::Ok;
}

bool Rename(const std::string& from, const std::string& to) {
  // False can also mean that the rename took place but the folder sync failed.
  return Allowed(FileCall::Rename) && platform::RenameReplacing(from, to) == Status::Ok &&
         platform::SyncFolderOf(to) == Status::Ok;
}

bool Remove(const std::string& path) {
  return Allowed(FileCall::Remove) && platform::RemoveFile(path) == Status::Ok;
}

std::string FolderPart(const std::string& path) {
  // Where the separator is '/', a backslash is an ordinary character in a name. The result keeps
  // its separator: "a/b.jpg" gives "a/", "b.jpg" an empty string.
  const char* separators = platform::kPathSeparator == '/' ? "/" : "\\/";
  const std::size_t at = path.find_last_of(separators);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

}  // namespace files
}  // namespace densitor::jpeg
