// Renames made durable in batches: within a RenameBatch the writers leave the folder flush after a
// replace to MakeDurable, one flush covers every rename done in the folder before it began, and a
// flush that fails fails every rename it had to cover, also when asked about later.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "jpeg/durable_renames.h"
#include "jpeg/file_calls.h"
#include "jpeg/jpeg_resolution.h"
#include "support/test_support.h"

namespace densitor {
namespace {

using jpeg::FileCall;
using jpeg::PendingRename;

// Counts the folder flushes while it lives; those whose number (from 0) is in `failing` fail.
class FolderFlushes {
 public:
  explicit FolderFlushes(std::vector<int> failing = {}) {
    jpeg::SetFileCallHook([this, failing](FileCall call, std::span<uint8_t>) {
      if (call != FileCall::SyncFolder) return true;
      const int number = count_++;
      for (int f : failing) {
        if (f == number) return false;
      }
      return true;
    });
  }
  ~FolderFlushes() { jpeg::SetFileCallHook(nullptr); }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// Copies of a sample without a JFIF segment: every write inserts one and replaces the file.
std::vector<std::string> Insertions(const test::TempDir& dir, int n) {
  std::vector<std::string> paths;
  for (int k = 0; k < n; ++k) {
    paths.push_back(test::CopySample("no-app-segments-ext-seq.jpg", dir.path(),
                                     "f" + std::to_string(k) + ".jpg"));
  }
  return paths;
}

bool Holds300(const std::string& path) {
  int32_t x = 0;
  int32_t y = 0;
  return ReadJfifDensity(path, x, y) && x == 300 && y == 300;
}

TEST(DurableRenames, WithoutABatchEveryReplaceFlushesItsFolderAtOnce) {
  test::TempDir dir;
  const std::vector<std::string> paths = Insertions(dir, 3);
  FolderFlushes flushes;
  for (const std::string& path : paths) EXPECT_TRUE(WriteJpegResolution(path, 300, 300));
  EXPECT_EQ(flushes.count(), 3);
}

TEST(DurableRenames, OneFlushMakesEveryEarlierRenameOfTheFolderDurable) {
  test::TempDir dir;
  const std::vector<std::string> paths = Insertions(dir, 4);
  FolderFlushes flushes;
  std::vector<PendingRename> pending;
  {
    jpeg::RenameBatch batch;
    for (const std::string& path : paths) EXPECT_TRUE(WriteJpegResolution(path, 300, 300));
    pending = batch.Take();
  }
  ASSERT_EQ(pending.size(), paths.size());
  EXPECT_EQ(flushes.count(), 0);  // the files hold their new content; nothing waited for the disk
  for (const std::string& path : paths) EXPECT_TRUE(Holds300(path)) << path;
  // Asked one after the other, as the lines go out: the first flush covers all four.
  for (const PendingRename& rename : pending) EXPECT_TRUE(jpeg::MakeDurable({rename}));
  EXPECT_EQ(flushes.count(), 1);
}

TEST(DurableRenames, AFailedFlushFailsEveryRenameItHadToCoverAndNoLaterOne) {
  test::TempDir dir;
  const std::vector<std::string> paths = Insertions(dir, 3);
  FolderFlushes flushes({0});
  std::vector<PendingRename> first;
  std::vector<PendingRename> later;
  {
    jpeg::RenameBatch batch;
    EXPECT_TRUE(WriteJpegResolution(paths[0], 300, 300));
    EXPECT_TRUE(WriteJpegResolution(paths[1], 300, 300));
    first = batch.Take();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FALSE(jpeg::MakeDurable({first[0]}));  // flush 0 fails; it had to cover both
    EXPECT_TRUE(WriteJpegResolution(paths[2], 300, 300));
    later = batch.Take();
  }
  // A later flush that succeeds does not make good what the failed one had to cover.
  EXPECT_TRUE(jpeg::MakeDurable(later));
  EXPECT_FALSE(jpeg::MakeDurable({first[1]}));
  EXPECT_EQ(flushes.count(), 2);
}

TEST(DurableRenames, RenamesLeftInABatchAreFlushedWhenItEnds) {
  test::TempDir dir;
  const std::vector<std::string> paths = Insertions(dir, 2);
  FolderFlushes flushes;
  {
    jpeg::RenameBatch batch;
    for (const std::string& path : paths) EXPECT_TRUE(WriteJpegResolution(path, 300, 300));
    EXPECT_EQ(flushes.count(), 0);
  }
  EXPECT_EQ(flushes.count(), 1);
}

}  // namespace
}  // namespace densitor
