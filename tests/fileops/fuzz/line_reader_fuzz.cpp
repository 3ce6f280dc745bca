// The line readers over any bytes: every call ends, a line handed out fits the caller's buffer
// and holds no line feed, and a file of n line feeds gives at most n + 1 lines.

#include "fileops/fuzz/line_reader_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fileops/text_files.h"

namespace densitor::test {

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

void FuzzLineReaders(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const int32_t maxLength = static_cast<int32_t>(data[0]) * 16 - 8;  // -8 .. 4072
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return;
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, file) != size - 1) {
    std::fclose(file);
    return;
  }
  std::size_t lineFeeds = 0;
  for (std::size_t i = 1; i < size; ++i) lineFeeds += data[i] == '\n';

  using Reader = int (*)(std::FILE*, char*, int32_t);
  const Reader readers[] = {ReadLine, ReadLineBeforeSemicolon, ReadLineAfterSemicolon};
  const std::size_t room = maxLength < 1 ? 1 : static_cast<std::size_t>(maxLength);
  // A guard byte after the caller's buffer shows any write beyond it.
  std::vector<char> out(room + 1, '\x7f');
  for (Reader read : readers) {
    std::rewind(file);
    std::size_t lines = 0;
    while (read(file, out.data(), maxLength) == 0) {
      Check(maxLength >= 1);
      Check(++lines <= lineFeeds + 1);
      const std::size_t length = std::strlen(out.data());
      Check(length < room && length < static_cast<std::size_t>(kLineBufferBytes));
      Check(std::memchr(out.data(), '\n', length) == nullptr);
    }
    Check(out[room] == '\x7f');
    if (maxLength < 1) Check(out[0] == '\x7f');
  }
  std::fclose(file);
}

}  // namespace densitor::test
