// The failure side of writing: every file call of a write is made to fail in turn, and the
// process is killed at every call of an insertion. A write either lands whole and says so, or
// says it failed and leaves the file as it was, with nothing left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "jpeg/backup_rewrite.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/times.h"
#include "fileutil/file_calls.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/jpeg_writing.h"
#include "jpeg/write_context.h"
#include "jpeg/write_copying.h"
#include "jpeg/write_plan.h"
#include "jpeg_file_state.h"
#include "jpeg_test_files.h"
#include "seam_writes.h"
#include "support/killed_write.h"
#include "support/test_support.h"
#include "write_faults.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using densitor::FileCall;
using test::Bytes;
using test::CallName;
using test::FileCallFaults;
using test::FileState;
using test::Names;
using test::Prepare;
using test::Scenario;
using test::Scenarios;
using test::StateOf;
using test::TempDir;

// Each call of each write fails in turn. A failed write, flush, open, seek, read, replace or cut
// must end in false with the file untouched and no temporary file left; only a failure that
// leaves the written file whole and right may end in true (closing a stream that was only read,
// or a replace that goes through when tried again with the read-only bit cleared), and then the
// file must be exactly what the write without a failure gives. A folder flush that fails after
// the replace leaves the new file in place, whole, but the write cannot say that it outlives a
// power cut: it ends in false.
// A file whose XMP segment right behind SOI must grow, and that has no JFIF segment, gets two
// splices at offset 2: the planner puts the insertion first. The copy that writes a file anew
// refuses any plan whose pieces overlap, run backwards, shrink the file or reach beyond it: false
// and not a byte written, instead of a throw that would end the whole run.
TEST(JpegWriteFaults, PlanPiecesOutOfOrderAreRefusedWithNothingWritten) {
  TempDir dir;
  const Bytes source = test::SampleWithXmpFirst("exif-ii-72.jpg");
  const std::string from = dir.File("from.jpg");
  test::WriteBytes(from, source);

  const jpeg::WritePlan planned =
      jpeg::PlanResolutionWrite(jpeg::WalkHeader(source), 300, 300, jpeg::Targets::All());
  ASSERT_EQ(planned.splices.size(), 2u);
  EXPECT_EQ(planned.splices[0].at, 2u);
  EXPECT_EQ(planned.splices[0].length, 0u);  // the new JFIF segment
  EXPECT_EQ(planned.splices[1].at, 2u);
  EXPECT_GT(planned.splices[1].length, 0u);  // the grown XMP segment
  EXPECT_TRUE(jpeg::PiecesInOrder(planned));

  const jpeg::Splice insertion = planned.splices[0];
  const jpeg::Splice grown = planned.splices[1];
  const uint64_t xmpEnd = grown.at + grown.length;
  const jpeg::ByteEdit inXmp{10, {source[10], source[11]}, {0x30, 0x30}};
  const jpeg::ByteEdit behind{xmpEnd + 8, {source[xmpEnd + 8], source[xmpEnd + 9]}, {0x31, 0x31}};
  const jpeg::ByteEdit overBehind{xmpEnd + 9, {source[xmpEnd + 9]}, {0x32}};
  struct Case {
    const char* what;
    std::vector<jpeg::Splice> splices;
    std::vector<jpeg::ByteEdit> edits;
    bool inOrder = false;  // wrong only against the file's size
  };
  const std::vector<Case> cases = {
      {"a splice, then an insertion at its offset", {grown, insertion}, {}},
      {"two splices over the same bytes", {grown, {xmpEnd - 4, 8, Bytes(8, 0x41)}}, {}},
      {"an edit in the bytes a splice replaces", {insertion, grown}, {inXmp}},
      {"two edits over each other", {}, {behind, overBehind}},
      {"a splice that makes the file shorter", {{2, 10, Bytes(4, 0x41)}}, {}},
      {"a splice beyond the end of the file", {{source.size() + 4, 0, Bytes(4, 0x41)}}, {}, true},
      {"a length beyond any file", {{2, UINT64_MAX, Bytes(4, 0x41)}}, {}},
  };
  for (const bool withKnown : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (withKnown ? ", header known" : ""));
      jpeg::WritePlan plan = planned;
      plan.splices = c.splices;
      plan.edits = c.edits;
      EXPECT_EQ(jpeg::PiecesInOrder(plan), c.inOrder);
      platform::QuietReader reader;
      ASSERT_TRUE(FileCalls::Plain().OpenReader(from, reader));
      const std::string to = dir.File("to.jpg");
      Stream out(FileCalls::Plain(), FileCalls::Plain().Open(to, "wb"));
      ASSERT_TRUE(out);
      uint64_t written = 99;
      EXPECT_FALSE(jpeg::CopyPlanned(FileCalls::Plain(), reader,
                                     withKnown ? std::span<const uint8_t>(source)
                                               : std::span<const uint8_t>(),
                                     out.get(), plan, written));
      EXPECT_EQ(written, 0u);
      EXPECT_TRUE(out.Close());
      reader.Close();
      EXPECT_EQ(fs::file_size(to), 0u);
    }
  }

  // The planner's order copies, to the bytes the plan gives.
  platform::QuietReader reader;
  ASSERT_TRUE(FileCalls::Plain().OpenReader(from, reader));
  const std::string to = dir.File("to.jpg");
  Stream out(FileCalls::Plain(), FileCalls::Plain().Open(to, "wb"));
  ASSERT_TRUE(out);
  uint64_t written = 0;
  EXPECT_TRUE(jpeg::CopyPlanned(FileCalls::Plain(), reader, {}, out.get(), planned, written));
  EXPECT_TRUE(out.Close());
  reader.Close();
  EXPECT_EQ(written, source.size() + planned.Growth());
  EXPECT_EQ(test::ReadBytes(to), jpeg::PlannedContent(source, planned));
}

TEST(JpegWriteFaults, EveryFailingCallLeavesTheFileAsItWasOrWhollyWritten) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.what);
    if (!Prepare(s, dir)) {
      ADD_FAILURE() << "no hard link here";
      continue;
    }
    std::vector<FileCall> calls;
    {
      FileCallFaults record;
      ASSERT_TRUE(test::WriteJpegThrough(record.seam(), path, 300, 300));
      calls = record.calls();
    }
    const FileState written = StateOf(path);
    ASSERT_EQ(test::Jfif(path), (test::Reading{true, 300, 300}));
    // A new file that cannot be read back through its own descriptor is read back under its name
    // (NewFileThatCannotBeReadThroughItsDescriptorIsReadBackByName): a failed read there is made
    // good. Those are the reads right after the flush of a replacing insertion's new file, or of
    // the backup of a rewrite in place.
    std::set<size_t> madeGood;
    if (std::string_view(s.what).starts_with("insert")) {
      for (size_t i = 1; i < calls.size(); ++i) {
        if (calls[i - 1] != FileCall::FlushToDisk || calls[i] != FileCall::Read) continue;
        for (size_t k = i; k < calls.size() && calls[k] == FileCall::Read; ++k) madeGood.insert(k);
        break;
      }
      EXPECT_FALSE(madeGood.empty());
    }

    std::set<FileCall> failedKinds;
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "call " << i << ": " << CallName(calls[i]));
      ASSERT_TRUE(Prepare(s, dir));
      const FileState before = StateOf(path);
      bool result = false;
      {
        FileCallFaults fault(i, i);
        result = test::WriteJpegThrough(fault.seam(), path, 300, 300);
      }
      if (result) {
        EXPECT_TRUE(calls[i] == FileCall::Close || madeGood.contains(i) ||
                    (s.readOnly && calls[i] == FileCall::Replace));
        const FileState after = StateOf(path);
        EXPECT_EQ(after.bytes, written.bytes);
        test::ExpectSameTimes(after.times, before.times);
      } else if (calls[i] == FileCall::SyncFolder && !s.hardLinked) {
        // The flush after the replace: the new content stands in the file's place. (A
        // hard-linked file's one folder flush is that of its backup's rename, before the file is
        // touched: the backup goes again, and the file is as it was.)
        failedKinds.insert(calls[i]);
        const FileState after = StateOf(path);
        EXPECT_EQ(after.bytes, written.bytes);
        test::ExpectSameTimes(after.times, before.times);
      } else {
        failedKinds.insert(calls[i]);
        test::ExpectUntouched(before, path, "after the failed write");
      }
      EXPECT_EQ(test::FolderNames(dir.path()), Names(s));
    }
    // Every kind of call the write makes has made it fail at least once.
    for (size_t i = 0; i < calls.size(); ++i) {
      const FileCall kind = calls[i];
      if (kind != FileCall::Close && !madeGood.contains(i) &&
          !(s.readOnly && kind == FileCall::Replace)) {
        EXPECT_EQ(failedKinds.count(kind), 1u) << CallName(kind);
      }
    }
  }
}

// A file system that refuses everything from some call on: the hard-linked file, rewritten in
// place, cannot always be put back; then its complete old content stays beside it as its backup,
// and the next check puts it back.
TEST(JpegWriteFaults, HardLinkedFileThatCannotBePutBackKeepsItsCopy) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const Scenario s = Scenarios().back();
  ASSERT_TRUE(s.hardLinked);
  if (!Prepare(s, dir)) GTEST_SKIP() << "no hard link here";
  size_t count = 0;
  {
    FileCallFaults record;
    ASSERT_TRUE(test::WriteJpegThrough(record.seam(), path, 300, 300));
    count = record.calls().size();
  }
  const Bytes written = test::ReadBytes(path);
  size_t keptCopies = 0;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(testing::Message() << "calls from " << i << " on fail");
    ASSERT_TRUE(Prepare(s, dir));
    const FileState before = StateOf(path);
    bool result = true;
    jpeg::BackupWatch watch;  // what the run knows of the backups it put down
    {
      FileCallFaults fault(i);
      result = test::WriteJpegThrough(fault.seam(), path, 300, 300, &watch);
    }
    std::set<std::string> names = test::FolderNames(dir.path());
    if (result) {
      // Only closes of streams that were read were left to fail.
      EXPECT_EQ(StateOf(path).bytes, written);
      EXPECT_EQ(names, Names(s));
      continue;
    }
    if (names == Names(s)) {
      test::ExpectUntouched(before, path, "no copy left, so the file must be as it was");
      continue;
    }
    ++keptCopies;
    for (const std::string& name : names) {
      if (name == "a.jpg" || name == "b.jpg") continue;
      EXPECT_TRUE(name.ends_with(".bak")) << name;
      EXPECT_EQ(test::ReadBytes(dir.File(name)), s.file) << name;
    }
    {
      // This process left the backup: a listing of the folder from before it stood, which saw
      // none, does not hide it.
      watch.ListedWithoutBackups(dir.path().string());
      jpeg::WriteContext listing;
      listing.backups = &watch;
      listing.listed = true;
      EXPECT_TRUE(jpeg::BackupStandsBeside(path, nullptr, listing));
      EXPECT_TRUE(jpeg::BackupStandsBeside(dir.File("b.jpg"), nullptr, listing));
    }
    // While the backup stands, the file is not written again (a mix of old and new, or the new
    // file that holds the values already).
    const Bytes left = test::ReadBytes(path);
    EXPECT_EQ(WriteJpegResolution(path, 300, 300), left == written);
    EXPECT_EQ(test::ReadBytes(path), left);
    EXPECT_EQ(jpeg::RestoreFromBackup(dir.File("b.jpg")), jpeg::BackupRestore::Restored);
    test::ExpectPutBack(before, path);
    EXPECT_EQ(test::FolderNames(dir.path()), Names(s));
  }
  EXPECT_GT(keptCopies, 0u);  // failures after the rewrite began could not be undone
}


// Every write is read back. A device that garbles one byte of the new fields makes the write fail
// and the file come back as it was: patched in place, replaced, or rewritten in place.
TEST(JpegWriteReadBack, GarbledWriteIsPutBackAndFails) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.what);
    if (!Prepare(s, dir)) continue;
    const bool inserts = test::FindSegment(s.file, 0xE0, test::Text("JFIF", true)) ==
                         std::string::npos;
    const FileState before = StateOf(path);
    bool garbled = false;
    {
      // The first write of an in-place patch holds new fields; an insertion's new fields come in
      // the 18 bytes of the new segment (the X density's low byte is 13), within the first write
      // that holds them.
      const Bytes segmentStart = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
      const FileCalls hook([&](FileCall call, std::span<uint8_t> data) {
        if (call != FileCall::Write || garbled) return true;
        if (!inserts && !data.empty()) {
          data[0] ^= 0x55;
          garbled = true;
        } else if (inserts) {
          const auto at = std::search(data.begin(), data.end(), segmentStart.begin(),
                                      segmentStart.end());
          if (data.end() - at >= 18) {
            at[13] ^= 0x55;
            garbled = true;
          }
        }
        return true;
      });
      EXPECT_FALSE(test::WriteJpegThrough(hook, path, 300, 300));
    }
    EXPECT_TRUE(garbled);
    test::ExpectUntouched(before, path, "after the garbled write");
    EXPECT_EQ(test::FolderNames(dir.path()), Names(s));
  }
}

#ifndef _WIN32
// A child process inserts a JFIF segment and is killed before its n-th file call, for every n: the
// file is then the old or the new one, whole. A hard-linked file rewritten in place may be a mix,
// but only with the complete old content standing beside it.
TEST(JpegWriteKills, KilledInsertionLeavesOldOrNew) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.what);
    if (test::FindSegment(s.file, 0xE0, test::Text("JFIF", true)) != std::string::npos) continue;
    if (!Prepare(s, dir)) continue;
    std::vector<FileCall> calls;
    {
      FileCallFaults record;
      ASSERT_TRUE(test::WriteJpegThrough(record.seam(), path, 300, 300));
      calls = record.calls();
    }
    const size_t count = calls.size();
    const Bytes written = test::ReadBytes(path);
    for (size_t kill = 0; kill <= count; ++kill) {
      SCOPED_TRACE(testing::Message() << "killed before call " << kill);
      ASSERT_TRUE(Prepare(s, dir));
      const int status = test::ExitOfKilledWrite(kill, [&path](const FileCalls& calls) {
        return test::WriteJpegThrough(calls, path, 300, 300);
      });
      ASSERT_GE(status, 0);  // a child started and ended by itself
      EXPECT_EQ(status, kill == count ? 0 : 9);

      const Bytes now = test::ReadBytes(path);
      std::vector<std::string> copies;
      for (const std::string& name : test::FolderNames(dir.path())) {
        if (name != "a.jpg" && name != "b.jpg") copies.push_back(name);
      }
      if (now == s.file || now == written) {
        // A temporary file of an insertion may stay behind a kill; it never holds the photo's
        // only copy.
      } else {
        EXPECT_TRUE(s.hardLinked) << "the file is neither old nor new";
        bool oldContentBeside = false;
        for (const std::string& name : copies) {
          oldContentBeside = oldContentBeside || test::ReadBytes(dir.File(name)) == s.file;
        }
        EXPECT_TRUE(oldContentBeside) << "a mixed file without its old content beside it";
      }
      // The next check puts a hard-linked file back from its backup, if one stands; then the
      // file is the old one, and a write makes it the new one.
      const bool backup = std::any_of(copies.begin(), copies.end(), [](const std::string& name) {
        return name.ends_with(".bak");
      });
      const jpeg::BackupRestore restore = jpeg::RestoreFromBackup(path);
      EXPECT_EQ(restore, backup ? jpeg::BackupRestore::Restored : jpeg::BackupRestore::NoBackup);
      if (backup) {
        EXPECT_EQ(test::ReadBytes(path), s.file);
        EXPECT_FALSE(fs::exists(dir.File(copies.front())));
      }
      // A read-only file is writable only from just before the open that needs it to just after.
      if (s.readOnly && (kill == count || calls[kill] != FileCall::Open)) {
        EXPECT_NE(test::AttributesOf(path) & kAttrReadOnly, 0u);
      }
      for (const std::string& name : copies) fs::remove(dir.File(name));
    }
  }
}
#endif

// Some network file systems hand out a new file's first descriptor for writing alone, whatever
// was asked: the read back through it fails there. The new file is then read back under its
// name, and the insertion lands as it would anywhere else.
TEST(JpegWriteFaults, NewFileThatCannotBeReadThroughItsDescriptorIsReadBackByName) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const Scenario s = Scenarios()[2];
  ASSERT_STREQ(s.what, "insert by replacing");
  ASSERT_TRUE(Prepare(s, dir));
  std::vector<FileCall> calls;
  {
    FileCallFaults record;
    ASSERT_TRUE(test::WriteJpegThrough(record.seam(), path, 300, 300));
    calls = record.calls();
  }
  const Bytes written = test::ReadBytes(path);
  // The reads right after the new file's flush are those through its own descriptor.
  size_t first = 1;
  while (first < calls.size() &&
         !(calls[first - 1] == FileCall::FlushToDisk && calls[first] == FileCall::Read)) {
    ++first;
  }
  ASSERT_LT(first, calls.size());
  size_t last = first;
  while (last + 1 < calls.size() && calls[last + 1] == FileCall::Read) ++last;
  ASSERT_TRUE(Prepare(s, dir));
  {
    FileCallFaults fault(first, last);
    EXPECT_TRUE(test::WriteJpegThrough(fault.seam(), path, 300, 300));
  }
  EXPECT_EQ(test::ReadBytes(path), written);
  EXPECT_EQ(test::FolderNames(dir.path()), Names(s));
}

// A backup is used only for the file it was made of: a file that took the identity of a deleted
// one, or one changed since, is left alone with the backup beside it, and is not written either.
TEST(JpegWriteBackup, BackupOfAnotherContentIsNeverUsed) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const Bytes photo = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  const Bytes other = test::ReadBytes((test::SamplesDir() / "exif-mm-216.jpg").string());
  Bytes changedTail = photo;
  changedTail[changedTail.size() - 3] ^= 0x01;
  Bytes grown = photo;
  grown.insert(grown.end(), 300000, 0);
  struct Case {
    const char* what;
    Bytes file;
  };
  for (const Case& c : {Case{"another photo", other}, Case{"a byte changed", changedTail},
                        Case{"longer than a few segments", grown},
                        Case{"shorter", Bytes(photo.begin(), photo.end() - 10)}}) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(path, c.file);
    platform::FileId identity;
    ASSERT_EQ(platform::GetFileId(path, identity), Status::Ok);
    const std::string backup = jpeg::BackupPathOf(path, identity);
    test::WriteBytes(backup, photo);
    const FileState before = StateOf(path);
    EXPECT_EQ(jpeg::RestoreFromBackup(path), jpeg::BackupRestore::NotRestored);
    EXPECT_FALSE(WriteJpegResolution(path, 300, 300));
    test::ExpectUntouched(before, path, "left alone");
    EXPECT_EQ(test::ReadBytes(backup), photo);
    fs::remove(backup);
  }
}

}  // namespace
}  // namespace densitor
