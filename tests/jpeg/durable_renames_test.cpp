// Renames made durable in batches: with a DurabilityBatch in its context a write leaves the folder
// flush after a replace to FolderFlushes::MakeDurable, one flush covers every rename done in the folder before it began, and a
// flush that fails fails every rename it had to cover, also when asked about later.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "fileutil/durable_renames.h"
#include "fileutil/file_calls.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/jpeg_writing.h"
#include "support/test_support.h"

namespace densitor {
namespace {

// Counts the folder flushes made through its seam (calls()); those whose number (from 0) is in
// `failing` fail.
class FlushCount {
 public:
  explicit FlushCount(std::vector<int> failing = {})
      : calls_([this, failing](FileCall call, std::span<uint8_t>) {
          if (call != FileCall::SyncFolder) return true;
          const int number = count_++;
          for (int f : failing) {
            if (f == number) return false;
          }
          return true;
        }) {}
  int count() const { return count_; }
  const FileCalls& calls() const { return calls_; }

 private:
  int count_ = 0;
  FileCalls calls_;
};

// WriteJpegResolution's answer, with the context of a run that the test set up.
bool Write300(const std::string& path, const FlushCount& flushes,
              DurabilityBatch* batch = nullptr) {
  jpeg::WriteContext context;
  context.calls = &flushes.calls();
  context.durability = batch;
  const jpeg::WriteOutcome outcome =
      jpeg::WriteResolution(context, path, 300, 300, jpeg::Targets::All());
  return outcome.all && !outcome.failed();
}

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
  FlushCount flushes;
  for (const std::string& path : paths) EXPECT_TRUE(Write300(path, flushes));
  EXPECT_EQ(flushes.count(), 3);
}

TEST(DurableRenames, OneFlushMakesEveryEarlierRenameOfTheFolderDurable) {
  test::TempDir dir;
  const std::vector<std::string> paths = Insertions(dir, 4);
  FlushCount flushes;
  FolderFlushes ledger;
  std::vector<PendingRename> pending;
  {
    DurabilityBatch batch(ledger, flushes.calls());
    for (const std::string& path : paths) EXPECT_TRUE(Write300(path, flushes, &batch));
    pending = batch.Take();
  }
  ASSERT_EQ(pending.size(), paths.size());
  EXPECT_EQ(flushes.count(), 0);  // the files hold their new content; nothing waited for the disk
  for (const std::string& path : paths) EXPECT_TRUE(Holds300(path)) << path;
  // Asked one after the other, as the lines go out: the first flush covers all four.
  for (const PendingRename& rename : pending) {
    EXPECT_TRUE(ledger.MakeDurable(flushes.calls(), {rename}));
  }
  EXPECT_EQ(flushes.count(), 1);
}

TEST(DurableRenames, AFailedFlushFailsEveryRenameItHadToCoverAndNoLaterOne) {
  test::TempDir dir;
  const std::vector<std::string> paths = Insertions(dir, 3);
  FlushCount flushes({0});
  FolderFlushes ledger;
  std::vector<PendingRename> first;
  std::vector<PendingRename> later;
  {
    DurabilityBatch batch(ledger, flushes.calls());
    EXPECT_TRUE(Write300(paths[0], flushes, &batch));
    EXPECT_TRUE(Write300(paths[1], flushes, &batch));
    first = batch.Take();
    ASSERT_EQ(first.size(), 2u);
    // Flush 0 fails; it had to cover both.
    EXPECT_FALSE(ledger.MakeDurable(flushes.calls(), {first[0]}));
    EXPECT_TRUE(Write300(paths[2], flushes, &batch));
    later = batch.Take();
  }
  // A later flush that succeeds does not make good what the failed one had to cover.
  EXPECT_TRUE(ledger.MakeDurable(flushes.calls(), later));
  EXPECT_FALSE(ledger.MakeDurable(flushes.calls(), {first[1]}));
  EXPECT_EQ(flushes.count(), 2);
}

TEST(DurableRenames, RenamesLeftInABatchAreFlushedWhenItEnds) {
  test::TempDir dir;
  const std::vector<std::string> paths = Insertions(dir, 2);
  FlushCount flushes;
  FolderFlushes ledger;
  {
    DurabilityBatch batch(ledger, flushes.calls());
    for (const std::string& path : paths) EXPECT_TRUE(Write300(path, flushes, &batch));
    EXPECT_EQ(flushes.count(), 0);
  }
  EXPECT_EQ(flushes.count(), 1);
}

}  // namespace
}  // namespace densitor
