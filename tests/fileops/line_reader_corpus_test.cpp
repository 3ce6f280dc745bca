// Replays the line readers' fuzz corpus, and a few generated inputs at the buffer's edges, through
// the fuzz target's checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileops/fuzz/line_reader_fuzz.h"
#include "fileops/text_files.h"

namespace densitor {
namespace {

// Passing the size along keeps zero bytes inside the input. A broken promise aborts the whole test
// program instead of failing one test.
void Replay(const std::string& input) {
  test::FuzzLineReaders(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(LineReaderCorpusTest, CorpusReplays) {
  const std::filesystem::path corpus = DENSITOR_LINE_READER_CORPUS;
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().string());
    Replay(input);
    ++replayed;
  }
  // An empty corpus folder would otherwise pass without checking anything.
  EXPECT_GT(replayed, 0) << "no corpus in " << corpus;
}

TEST(LineReaderCorpusTest, BufferEdges) {
  // The target turns this byte into a maximum length of byte * 16 - 8, here -8, 8, 24, 2984 and
  // 4072.
  for (char lengthByte : {'\0', '\x01', '\x02', '\xbb', '\xff'}) {
    for (int n : {kLineBufferBytes - 2, kLineBufferBytes - 1, kLineBufferBytes,
                  2 * kLineBufferBytes}) {
      // The length byte is added as a counted string, because a zero byte in a literal would end
      // it.
      Replay(std::string(1, lengthByte) + std::string(static_cast<std::size_t>(n), 'a') + ";b\r\n");
      Replay(std::string(1, lengthByte) + std::string(static_cast<std::size_t>(n), '\0') + "\nz");
    }
  }
}

}  // namespace
}  // namespace densitor
