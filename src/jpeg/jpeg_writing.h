// Safe writing of JPEG files: patching only the bytes that change, and growing a file by a new
// segment so that it is either the old or the new file, never a mix, whatever happens.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace densitor::jpeg {

// An owned C stream. Close reports whether the close succeeded; the destructor closes silently.
class Stream {
 public:
  explicit Stream(std::FILE* file = nullptr) : file_(file) {}
  ~Stream() { Close(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // Closes the stream held so far and takes `file`.
  void Reset(std::FILE* file) {
    Close();
    file_ = file;
  }
  bool Close() {
    if (file_ == nullptr) return true;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
  }

 private:
  std::FILE* file_;
};

// Writes the runs of bytes in which `updated` differs from `current`, both standing at file
// offset `at`, and flushes the stream. True when every seek, write and the flush succeeded (also
// when nothing differed).
bool WriteChangedBytes(std::FILE* file, uint64_t at, std::span<const uint8_t> current,
                       std::span<const uint8_t> updated);

// Replaces the file's first two bytes (its start-of-image marker) by `prefix`, growing the file by
// 18 bytes. `file` is the file at `path`, open for update; it is closed here. The new content goes
// to a temporary file beside the target of `path` (a symbolic link stays a link), is flushed to
// the disk and then replaces the target in one step. A file with several hard links is rewritten
// in place behind a flushed backup copy instead, so that its links stay (see the .cpp for what
// that leaves at risk). False when anything failed; the file then holds its old content and no
// temporary file is left (the backup copy stays only when the old content could not be put back).
bool InsertJfifSegment(Stream& file, const std::string& path, const std::array<uint8_t, 20>& prefix);

}  // namespace densitor::jpeg
