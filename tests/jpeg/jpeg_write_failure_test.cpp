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
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace densitor {
namespace {

namespace fs = std::filesystem;
using densitor::FileCall;
using test::Bytes;
using test::FileState;
using test::StateOf;
using test::TempDir;

const char* CallName(FileCall call) {
  switch (call) {
    case FileCall::Open: return "open";
    case FileCall::Read: return "read";
    case FileCall::Seek: return "seek";
    case FileCall::Write: return "write";
    case FileCall::Flush: return "flush";
    case FileCall::Close: return "close";
    case FileCall::Replace: return "replace";
    case FileCall::Truncate: return "truncate";
    case FileCall::Rename: return "rename";
    case FileCall::Remove: return "remove";
    case FileCall::SyncFolder: return "folder flush";
    case FileCall::FlushToDisk: return "flush to the disk";
  }
  return "?";
}

// Records the file calls of the writers while it lives; calls from number `failFrom` up to
// `failTo` (counting from 0) fail.
// The seam records and fails the calls made through it (seam()).
class FileCallFaults {
 public:
  explicit FileCallFaults(size_t failFrom = SIZE_MAX, size_t failTo = SIZE_MAX)
      : seam_([this, failFrom, failTo](FileCall call, std::span<uint8_t>) {
          calls_.push_back(call);
          const size_t number = calls_.size() - 1;
          return number < failFrom || number > failTo;
        }) {}
  const std::vector<FileCall>& calls() const { return calls_; }
  // The seam to hand to the write.
  const FileCalls& seam() const { return seam_; }

 private:
  std::vector<FileCall> calls_;
  FileCalls seam_;
};

// One way a write goes: the file it starts from and how it is set up.
struct Scenario {
  const char* what;
  Bytes file;
  bool readOnly = false;
  bool hardLinked = false;
};

std::vector<Scenario> Scenarios() {
  const fs::path samples = test::SamplesDir();
  Bytes large = test::ReadBytes((samples / "exif-ii-72.jpg").string());
  large.resize(large.size() + 600 * 1024, 0x5A);  // data behind the image: several copy pieces
  return {
      {"patch in place", test::ReadBytes((samples / "jfif72-exif-mm.jpg").string())},
      {"patch a read-only file", test::ReadBytes((samples / "jfif72-exif-mm.jpg").string()), true},
      {"insert by replacing", large},
      {"insert into a read-only file", test::ReadBytes((samples / "exif-mm-216.jpg").string()),
       true},
      {"insert in place (hard links)", test::ReadBytes((samples / "exif-ii-72.jpg").string()),
       false, true},
  };
}

// Sets the scenario up as "a.jpg" (and, with hard links, "b.jpg") in `dir`; false when the file
// system cannot hold a hard link or the last scenario's files cannot be removed.
bool Prepare(const Scenario& s, const TempDir& dir) {
  const std::string path = dir.File("a.jpg");
  std::error_code ec;
  for (const std::string& name : {path, dir.File("b.jpg")}) {
    if (!fs::exists(name)) continue;
    platform::ApplyAttributes(name, 0);  // Win32 removes no read-only file
    if (!fs::remove(name, ec)) return false;
  }
  test::WriteBytes(path, s.file);
  if (s.hardLinked) {
    fs::create_hard_link(path, dir.File("b.jpg"), ec);
    if (ec) return false;
  }
  platform::SetFileTimesUtc(path, test::DistinctTimes());
  if (s.readOnly) platform::ApplyAttributes(path, kAttrReadOnly);
  return true;
}

std::set<std::string> Names(const Scenario& s) {
  return s.hardLinked ? std::set<std::string>{"a.jpg", "b.jpg"} : std::set<std::string>{"a.jpg"};
}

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

// Another program puts a file of the same size and stamps in the photo's place while it is being
// read (a save through a temporary file): the writer sees that the name now leads to another
// file and writes nothing, neither by a patch nor by an insertion.
TEST(JpegWriteOrder, FilePutInItsPlaceMeanwhileIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const std::string other = dir.File("neu.jpg");
  for (const char* sample : {"jfif72-exif-mm.jpg", "exif-ii-72.jpg"}) {
    SCOPED_TRACE(sample);
    const Bytes photo = test::ReadBytes((test::SamplesDir() / sample).string());
    test::WriteBytes(path, photo);
    bool swapped = false;
    {
      const FileCalls hook([&](FileCall call, std::span<uint8_t>) {
        if (call != FileCall::Open || swapped) return true;
        swapped = true;
        platform::FileTimesUtc times;
        test::WriteBytes(other, photo);
        EXPECT_EQ(platform::GetFileTimesUtc(path, times), Status::Ok);
        EXPECT_EQ(platform::SetFileTimesUtc(other, times), Status::Ok);
        EXPECT_EQ(platform::RenameReplacing(other, path), Status::Ok);
        return true;
      });
      EXPECT_FALSE(test::WriteJpegThrough(hook, path, 300, 300));
    }
    EXPECT_TRUE(swapped);
    EXPECT_EQ(test::ReadBytes(path), photo);
    EXPECT_EQ(test::FolderNames(dir.path()), (std::set<std::string>{"a.jpg"}));
  }
}

// The check leaves the file open for the write that follows. Whatever happens to the file in
// between, the write rests on what the name holds at the write: the same bytes as a write without
// the check's reader, and the reader is closed afterwards. A reader still holding the photo that
// was there before would have the writer patch that photo's offsets into the new one.
TEST(JpegWriteOrder, ReaderKeptFromTheCheckServesOnlyTheFileItHolds) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const std::string other = dir.File("neu.jpg");
  const std::string expected = dir.File("erwartet.jpg");
  const Bytes patched = test::ReadBytes((test::SamplesDir() / "jfif72-exif-mm.jpg").string());
  const Bytes grown = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  enum class Meanwhile { Nothing, AnotherPhotoPutInItsPlace, RewrittenInPlace };
  struct Case {
    const char* what;
    const Bytes& checked;
    const Bytes& written;
    Meanwhile meanwhile;
  };
  const Case cases[] = {
      {"patch, nothing meanwhile", patched, patched, Meanwhile::Nothing},
      {"insertion, nothing meanwhile", grown, grown, Meanwhile::Nothing},
      {"another photo put in its place", patched, grown, Meanwhile::AnotherPhotoPutInItsPlace},
      {"another photo put in its place, other way", grown, patched,
       Meanwhile::AnotherPhotoPutInItsPlace},
      {"rewritten in place with other content", patched, grown, Meanwhile::RewrittenInPlace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResolutionReport report;
    platform::QuietReader opened;
    test::WriteBytes(path, c.checked);
    ReadResolutionReport(path, report, opened);
    ASSERT_TRUE(report.jfifRead || report.exifRead);
    const Bytes* written = &c.written;
    switch (c.meanwhile) {
      case Meanwhile::Nothing: break;
      case Meanwhile::AnotherPhotoPutInItsPlace:
        test::WriteBytes(other, c.written);
#ifdef _WIN32
        // Windows lets no other file take the name of a file that is open: the check's photo
        // stays.
        ASSERT_NE(platform::RenameReplacing(other, path), Status::Ok);
        fs::remove(other);
        written = &c.checked;
#else
        ASSERT_EQ(platform::RenameReplacing(other, path), Status::Ok);
#endif
        break;
      case Meanwhile::RewrittenInPlace: {
        std::FILE* file = std::fopen(path.c_str(), "wb");  // the same file, emptied
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(c.written.data(), 1, c.written.size(), file), c.written.size());
        EXPECT_EQ(std::fclose(file), 0);
        break;
      }
    }
    EXPECT_TRUE(WriteJpegResolution(path, 300, 300, &opened));
    test::WriteBytes(expected, *written);
    ASSERT_TRUE(WriteJpegResolution(expected, 300, 300));
    EXPECT_EQ(test::ReadBytes(path), test::ReadBytes(expected));
    EXPECT_EQ(opened.size(), 0u) << "the reader is closed";
    EXPECT_EQ(test::FolderNames(dir.path()), (std::set<std::string>{"a.jpg", "erwartet.jpg"}));
  }
}

#ifndef _WIN32
// In a folder run the look before the write is what the check's open saw (a name the listing saw,
// no link). A file another program put in the name's place, or rewrote, after that open is not
// the file checked: it is left exactly as that program left it, and the write fails. (Win32 takes
// that look by name, and its write rests on what the name holds then:
// ReaderKeptFromTheCheckServesOnlyTheFileItHolds.)
TEST(JpegWriteOrder, FolderRunWritesOnlyTheFileItsCheckOpened) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const std::string other = dir.File("neu.jpg");
  const Bytes patched = test::ReadBytes((test::SamplesDir() / "jfif72-exif-mm.jpg").string());
  const Bytes grown = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  for (const bool swap : {true, false}) {
    for (const Bytes* checked : {&patched, &grown}) {
      const Bytes& meanwhile = checked == &patched ? grown : patched;
      SCOPED_TRACE(testing::Message() << (swap ? "put in its place" : "rewritten in place")
                                      << (checked == &patched ? ", patch" : ", insertion"));
      test::WriteBytes(path, *checked);
      ResolutionReport report;
      platform::QuietReader opened;
      ReadResolutionReport(path, report, opened);
      if (swap) {
        test::WriteBytes(other, meanwhile);
        ASSERT_EQ(platform::RenameReplacing(other, path), Status::Ok);
      } else {
        std::FILE* file = std::fopen(path.c_str(), "r+b");  // the same file, other content
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(meanwhile.data(), 1, meanwhile.size(), file), meanwhile.size());
        EXPECT_EQ(std::fclose(file), 0);
      }
      const Bytes left = test::ReadBytes(path);
      jpeg::WriteContext context;
      context.listed = true;
      const jpeg::WriteOutcome outcome =
          jpeg::WriteResolution(context, path, 300, 300, jpeg::Targets::All(), &opened);
      EXPECT_TRUE(outcome.failed());
      EXPECT_EQ(test::ReadBytes(path), left);
      EXPECT_EQ(opened.size(), 0u) << "the reader is closed";
      EXPECT_EQ(test::FolderNames(dir.path()), (std::set<std::string>{"a.jpg"}));
    }
  }
}

#endif

#ifndef _WIN32
// Another program renames a photo of its own over the name at each file call of a folder run's
// write, from the first call after the check up to the replace: the other photo keeps the name,
// byte for byte, nothing of ours is left beside it, and the write fails. (Windows lets no file take
// the name of an open one.)
TEST(JpegWriteOrder, FileRenamedOverTheNameAtEveryCallIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const std::string other = dir.File("neu.jpg");
  const Bytes patched = test::ReadBytes((test::SamplesDir() / "jfif72-exif-mm.jpg").string());
  const Bytes grown = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  Bytes foreign = test::ReadBytes((test::SamplesDir() / "jfif72-exif-mm-b.jpg").string());
  for (const Bytes* checked : {&patched, &grown}) {
    SCOPED_TRACE(checked == &patched ? "patch" : "insertion");
    // The write of a folder run: the check's reader, the name as the listing saw it.
    const auto write = [&](const FileCalls& calls) {
      test::WriteBytes(path, *checked);
      ResolutionReport report;
      platform::QuietReader opened;
      ReadResolutionReport(path, report, opened);
      jpeg::WriteContext context;
      context.calls = &calls;
      context.listed = true;
      return jpeg::WriteResolution(context, path, 300, 300, jpeg::Targets::All(), &opened);
    };
    std::vector<FileCall> calls;
    {
      FileCallFaults record;
      ASSERT_FALSE(write(record.seam()).failed());
      calls = record.calls();
    }
    // Up to the replace; a patch has none, and every call of it counts.
    const auto replace = std::find(calls.begin(), calls.end(), FileCall::Replace);
    const size_t last = replace == calls.end() ? calls.size() : replace - calls.begin() + 1;
    for (size_t k = 0; k < last; ++k) {
      SCOPED_TRACE(testing::Message() << "before call " << k << ": " << CallName(calls[k]));
      size_t number = 0;
      const FileCalls renaming([&](FileCall, std::span<uint8_t>) {
        if (number++ == k) {
          test::WriteBytes(other, foreign);
          EXPECT_EQ(platform::RenameReplacing(other, path), Status::Ok);
        }
        return true;
      });
      EXPECT_TRUE(write(renaming).failed());
      EXPECT_EQ(test::ReadBytes(path), foreign);
      EXPECT_EQ(test::FolderNames(dir.path()), (std::set<std::string>{"a.jpg"}));
    }
  }
}
#endif

// A file that grows takes every change in its new content: the original stays as it was, its Exif
// fields too, until the replace (or the in-place rewrite of a hard-linked file) begins.
TEST(JpegWriteOrder, GrowingFileIsUntouchedUntilTheNewContentIsComplete) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  for (const Scenario& s : Scenarios()) {
    if (test::FindSegment(s.file, 0xE0, test::Text("JFIF", true)) != std::string::npos) continue;
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(Prepare(s, dir));
    size_t looks = 0;
    {
      // Replaced: the last look is right before the replace. Rewritten in place: the file is
      // opened for update only after its copy is complete; every look up to then sees it as it was.
      const FileCalls hook([&](FileCall call, std::span<uint8_t>) {
        if (call == FileCall::Replace || call == FileCall::Open) {
          ++looks;
          EXPECT_EQ(test::ReadBytes(path), s.file) << "look " << looks;
        }
        if (call == FileCall::Replace) {
          // The new content already carries the file's stamps, so a kill right after the
          // replace leaves no new modification time.
          for (const std::string& name : test::FolderNames(dir.path())) {
            if (name == "a.jpg" || name == "b.jpg") continue;
            platform::FileTimesUtc times;
            EXPECT_EQ(platform::GetFileTimesUtc(dir.File(name), times), Status::Ok);
            EXPECT_EQ(FileTimeToU64(times.lastWrite),
                      FileTimeToU64(test::DistinctTimes().lastWrite));
          }
        }
        return true;
      });
      EXPECT_TRUE(test::WriteJpegThrough(hook, path, 300, 300));
    }
    EXPECT_GE(looks, 2u);
    EXPECT_EQ(test::Exif(path), (test::Reading{true, 300, 300}));
    EXPECT_EQ(test::Jfif(path), (test::Reading{true, 300, 300}));
  }
}

// A read-only file written in place has its read-only bit cleared for the open alone: from the
// first write on it is read-only again, so a kill part way never leaves it writable.
TEST(JpegWriteOrder, ReadOnlyFileIsReadOnlyAgainBeforeTheFirstWrite) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  std::vector<Scenario> scenarios = Scenarios();
  scenarios.push_back(scenarios.back());
  scenarios.back().what = "insert in place into a read-only file (hard links)";
  scenarios.back().readOnly = true;
  for (const Scenario& s : scenarios) {
    if (!s.readOnly) continue;
    SCOPED_TRACE(s.what);
    if (!Prepare(s, dir)) continue;
    size_t writes = 0;
    {
      const FileCalls hook([&](FileCall call, std::span<uint8_t>) {
        if (call == FileCall::Write) {
          ++writes;
          EXPECT_NE(test::AttributesOf(path) & kAttrReadOnly, 0u) << "write " << writes;
        }
        return true;
      });
      EXPECT_TRUE(test::WriteJpegThrough(hook, path, 300, 300));
    }
    EXPECT_GT(writes, 0u);
    EXPECT_NE(test::AttributesOf(path) & kAttrReadOnly, 0u);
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
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        size_t calls = 0;
        const FileCalls killing([&calls, kill](FileCall, std::span<uint8_t>) {
          if (calls++ == kill) std::_Exit(9);  // no buffers flushed, no destructors: as a kill
          return true;
        });
        std::_Exit(test::WriteJpegThrough(killing, path, 300, 300) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), kill == count ? 0 : 9);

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
