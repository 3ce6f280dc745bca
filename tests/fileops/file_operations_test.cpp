/*
 * Exercises copying, deleting, probing and folder making on real files in a scratch folder,
 * checking each result code together with what is left on disk. A copy answers 0 when done, 2 when
 * the source is missing or not of the expected size, and 1 when opening, writing or a changing
 * source stops it. Several tests finish by listing the folder, so a temporary file left beside the
 * target fails them. Faults come from real conditions, such as a tiny mounted disk, or from a
 * FileCalls object handed to the copy, which lets a test step in during the work. Tests that need
 * root, links or huge files skip themselves where these are not to be had.
 */
#include "fileops/file_operations.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <set>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "fileutil/copy_pieces.h"
#include "fileutil/file_calls.h"
#include "fileutil/file_probes.h"
#include "fileops/source_change.h"
#include "fileutil/paths.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/times.h"
#include "support/scratch_mount.h"
#include "fileops/file_op_helpers.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::CurrentDirectoryKept;
using test::IsReadOnly;
using test::MakeReadOnly;
using test::Names;
using test::OldStamps;
using test::Pattern;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// ----- CopyFileChecked ---------------------------------------------------------------------------

class CopyFileCheckedTest : public CurrentDirectoryKept {};

// 25003 bytes make two full blocks and a rest of 5003, so the loop must carry on past its first
// block and then write a short one.
TEST_F(CopyFileCheckedTest, CopiesAcrossBlockBoundariesAndChecksTheSize) {
  // Sizes around the 10000-byte block: none, less than one, exactly one, one and a rest.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{9999}, std::size_t{10000},
                           std::size_t{25003}}) {
    const std::string source = dir_.File("source.bin");
    const std::string target = dir_.File("copy.bin");
    // Cut to a byte, the second argument is 0, 1, 15, 16 and 171 for the five sizes, so it differs
    // in each round.
    const Bytes content = Pattern(size, static_cast<uint8_t>(size));
    WriteBytes(source, content);
    // Removes the last round's copy, so that the call has to create the file. In the first round
    // there is nothing to remove, which fs::remove accepts.
    fs::remove(target);
    EXPECT_EQ(CopyFileChecked(source, target), 0) << size;
    EXPECT_EQ(ReadBytes(target), content) << size;
    fs::remove(target);
    // The same copy with the true size expected. In the first round this passes 0 for an empty
    // source, which must succeed as well.
    EXPECT_EQ(CopyFileChecked(source, target, false, false, static_cast<int32_t>(size)), 0) << size;
    EXPECT_EQ(ReadBytes(target), content) << size;
  }
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"source.bin", "copy.bin"}));
}

// Code 2 covers both a source that is not there and one of the wrong size. In both cases the
// target must be neither created nor changed.
TEST_F(CopyFileCheckedTest, MissingSourceOrWrongSizeGives2AndWritesNothing) {
  const std::string source = dir_.File("a.jpg");
  const std::string target = dir_.File("b.jpg");
  EXPECT_EQ(CopyFileChecked(dir_.File("missing.jpg"), target), 2);
  EXPECT_FALSE(fs::exists(target));

  WriteBytes(source, {});
  EXPECT_EQ(CopyFileChecked(source, target, true, true, 5), 2);  // an empty source, 5 expected
  EXPECT_FALSE(fs::exists(target));

  WriteBytes(source, Pattern(300, 1));
  // An old target of three bytes shows that a refused copy does not even empty the file it was to
  // replace.
  WriteBytes(target, {9, 9, 9});
  // One byte too few, one too many, and a negative size for the 300-byte source. The -300 must
  // count as a mismatch, neither as "do not check" nor as 300.
  for (int32_t expected : {299, 301, -300}) {
    EXPECT_EQ(CopyFileChecked(source, target, false, false, expected), 2) << expected;
    EXPECT_EQ(ReadBytes(target), (Bytes{9, 9, 9})) << expected;
  }
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"a.jpg", "b.jpg"}));
}

// A source of 4 GiB and one byte (sparse, so it costs no disk): its low 32 bits say 1, which must
// not pass for a 1-byte file.
TEST_F(CopyFileCheckedTest, SizeCheckSeesSourcesOf4GiBAndMore) {
  const std::string source = dir_.File("huge.bin");
  WriteBytes(source, {});
  std::error_code ec;
  // The form with an error code does not throw where the file system refuses such a size, so the
  // test can skip instead of failing.
  fs::resize_file(source, (uint64_t{1} << 32) + 1, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 4 GiB here";
  const std::string target = dir_.File("copy.bin");
  EXPECT_EQ(CopyFileChecked(source, target, false, false, 1), 2);
  EXPECT_FALSE(fs::exists(target));
}

// The third argument of CopyFileChecked asks for the times and the fourth for the attributes. Both
// are tried together here, then both left at their defaults.
TEST_F(CopyFileCheckedTest, KeepsStampsExactlyAndAttributesWhenAsked) {
  const std::string source = dir_.File("source.jpg");
  WriteBytes(source, Pattern(12345, 3));
  const platform::FileTimesUtc stamps = OldStamps();
  ASSERT_EQ(platform::SetFileTimesUtc(source, stamps), Status::Ok);
  MakeReadOnly(source);

  const std::string kept = dir_.File("kept.jpg");
  ASSERT_EQ(CopyFileChecked(source, kept, true, true), 0);
  platform::FileTimesUtc read;
  // The times are read before the copy's content is, because reading a file can move its last
  // access time.
  ASSERT_EQ(platform::GetFileTimesUtc(kept, read), Status::Ok);
  EXPECT_EQ(FileTimeToU64(read.lastWrite), FileTimeToU64(stamps.lastWrite));
  EXPECT_EQ(FileTimeToU64(read.lastAccess), FileTimeToU64(stamps.lastAccess));
  EXPECT_TRUE(IsReadOnly(kept));

  const std::string plain = dir_.File("plain.jpg");
  ASSERT_EQ(CopyFileChecked(source, plain), 0);
  ASSERT_EQ(platform::GetFileTimesUtc(plain, read), Status::Ok);
  // Stamps count 100-nanosecond ticks, so the product is 365 days, or 315360000000000 ticks. A
  // plain copy bears the time of copying, which must lie more than a year after the source's old
  // stamp. The ULL keeps the product in 64 bits.
  EXPECT_GT(FileTimeToU64(read.lastWrite), FileTimeToU64(stamps.lastWrite) + 10000000ULL * 86400 * 365);
  EXPECT_FALSE(IsReadOnly(plain));
  EXPECT_EQ(ReadBytes(plain), ReadBytes(source));
}

// A read-only target refuses a plain copy with 1. Asking for the source's attributes is what
// allows the replacement, since the target's own are then to be overwritten anyway.
TEST_F(CopyFileCheckedTest, ReadOnlyTargetIsReplacedOnlyWithTheSourcesAttributes) {
  const std::string source = dir_.File("new.jpg");
  const std::string target = dir_.File("old.jpg");
  WriteBytes(source, Pattern(500, 5));
  WriteBytes(target, Pattern(40, 9));
  MakeReadOnly(target);

  // The refused copy has to run first: the second call replaces the content and clears the
  // read-only bit that this one depends on.
  EXPECT_EQ(CopyFileChecked(source, target), 1);
  EXPECT_EQ(ReadBytes(target), Pattern(40, 9));
  EXPECT_TRUE(IsReadOnly(target));

  EXPECT_EQ(CopyFileChecked(source, target, false, true), 0);
  EXPECT_EQ(ReadBytes(target), Pattern(500, 5));
  // The source is not read-only, so equal attributes also mean that the target's old bit is gone.
  EXPECT_EQ(test::AttributesOf(target), test::AttributesOf(source));
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"new.jpg", "old.jpg"}));
}

TEST_F(CopyFileCheckedTest, SameFileUnderAnotherNameIsLeftAlone) {
  const std::string source = dir_.File("photo.jpg");
  const Bytes content = Pattern(20000, 7);
  WriteBytes(source, content);
  fs::create_hard_link(source, dir_.path() / "link.jpg");
  // Three names for one file: its own, a hard link, and a path with a "." in it, which joining
  // paths does not remove. Comparing the names as text would recognise only the first.
  std::vector<std::string> sameFile = {source, dir_.File("link.jpg"),
                                       (dir_.path() / "." / "photo.jpg").string()};
  for (const std::string& target : sameFile) {
    // Opening the target for writing would empty the very file being read, and putting a new file
    // in its place would part the two hard links. The copy must therefore notice the same file and
    // report 0 without writing.
    EXPECT_EQ(CopyFileChecked(source, target, true, true), 0) << target;
    EXPECT_EQ(CopyFileLongPath(source, target), 0) << target;
    EXPECT_EQ(ReadBytes(source), content) << target;
  }
  EXPECT_TRUE(fs::equivalent(source, dir_.path() / "link.jpg"));  // still one file
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"photo.jpg", "link.jpg"}));
}

TEST_F(CopyFileCheckedTest, FailuresBeforeWritingLeaveTheTargetAlone) {
  const std::string target = dir_.File("target.jpg");
  WriteBytes(target, {1, 2, 3});
  // Only a read-only target can show whether attributes are changed too early, before the source
  // is known to open.
  MakeReadOnly(target);
  fs::create_directory(dir_.path() / "folder");
  // A folder as source cannot be opened; its read-only bit must not be stripped from the target.
  EXPECT_EQ(CopyFileChecked(dir_.File("folder"), target, true, true), 1);
  EXPECT_EQ(ReadBytes(target), (Bytes{1, 2, 3}));
  EXPECT_TRUE(IsReadOnly(target));
  // A target in a folder that does not exist, and a target that is a folder.
  WriteBytes(dir_.File("source.jpg"), {4, 5});
  // CopyFileChecked does not make missing folders for its target, it answers 1. The list of names
  // at the end confirms that no folder "nowhere" appeared.
  EXPECT_EQ(CopyFileChecked(dir_.File("source.jpg"),
                            dir_.File("nowhere") + platform::kPathSeparator + "x.jpg"),
            1);
  EXPECT_EQ(CopyFileChecked(dir_.File("source.jpg"), dir_.File("folder")), 1);
  EXPECT_TRUE(fs::is_directory(dir_.path() / "folder"));
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"target.jpg", "folder", "source.jpg"}));
}

TEST_F(CopyFileCheckedTest, TargetThatIsALinkHasTheFileItNamesRewritten) {
  const std::string source = dir_.File("source.jpg");
  WriteBytes(source, Pattern(100, 1));
  WriteBytes(dir_.File("real.jpg"), {7});
  std::error_code ec;
  // The link holds a relative name, which the system resolves against the link's own folder and
  // not against the working folder.
  fs::create_symlink("real.jpg", dir_.path() / "link.jpg", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  ASSERT_EQ(CopyFileChecked(source, dir_.File("link.jpg")), 0);
  // Replacing the target by a rename onto the link's name would turn the link into a plain file
  // and leave real.jpg with its old byte. The copy must work on the file behind the link.
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "link.jpg"));
  EXPECT_EQ(ReadBytes(dir_.File("real.jpg")), Pattern(100, 1));
}

// A disk that fills during the copy: the old target keeps its content and no temporary file stays.
TEST_F(CopyFileCheckedTest, FullDiskLeavesTheOldTargetWhole) {
  // 64k is 65536 bytes, far less than the 200000-byte source, so the disk runs out in the middle
  // of the copy. The source itself lies outside the small disk.
  test::ScratchMount disk(dir_.path() / "small", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  const std::string source = dir_.File("big.jpg");
  WriteBytes(source, Pattern(200000, 3));
  const std::string target = (disk.path() / "old.jpg").string();
  WriteBytes(target, Pattern(1000, 8));
  EXPECT_EQ(CopyFileChecked(source, target, true, true), 1);
  EXPECT_EQ(CopyFileLongPath(source, target), 1);
  EXPECT_EQ(ReadBytes(target), Pattern(1000, 8));
  // Data that fit the disk but not its last flush: a tail lost on close counts too.
  disk.Fill();
  WriteBytes(source, Pattern(10, 3));
  // Ten bytes are few enough to wait in a buffer until the file is flushed or closed. The error
  // may show up only there, and it must still turn the result into 1.
  EXPECT_EQ(CopyFileChecked(source, target), 1);
  EXPECT_EQ(ReadBytes(target), Pattern(1000, 8));
  // The filler file comes from Fill, so it belongs in the list; anything else would be left over
  // from a failed copy.
  EXPECT_EQ(Names(disk.path()), (std::set<std::string>{"old.jpg", "filler"}));
}

// A source that changes while it is read gives no copy: the copy fails with 1, and the target
// stays as it was (an old target whole, a new one absent), without a temporary file beside it.
TEST_F(CopyFileCheckedTest, SourceChangedWhileReadGivesNoCopy) {
  // One row for each way of copying. The lambdas capture nothing, so they convert to the plain
  // function pointer, and the loops below run every row with every kind of change, with and
  // without an old target.
  struct Copy {
    const char* what;
    int (*run)(const FileCalls& calls, const std::string& source, const std::string& target);
  } copies[] = {
      {"CopyFileChecked with times and attributes",
       [](const FileCalls& c, const std::string& s, const std::string& t) {
         return CopyFileChecked(c, s, t, true, true);
       }},
      {"CopyFileChecked plain",
       [](const FileCalls& c, const std::string& s, const std::string& t) {
         return CopyFileChecked(c, s, t);
       }},
      {"CopyFileChecked with the size expected",
       [](const FileCalls& c, const std::string& s, const std::string& t) {
         // This is the true size when the copy starts, 3145728 bytes. The first size check
         // therefore passes, and the expected result is 1 for the change, not 2 for a wrong size.
         return CopyFileChecked(c, s, t, false, false, 3 * 1024 * 1024);
       }},
      {"CopyFileLongPath",
       [](const FileCalls& c, const std::string& s, const std::string& t) {
         return CopyFileLongPath(c, s, t);
       }},
  };
  const std::string source = dir_.File("source.jpg");
  const std::string target = dir_.File("target.jpg");
  for (test::SourceChange change : {test::SourceChange::Shrinks, test::SourceChange::Grows,
                                    test::SourceChange::RewrittenInPlace}) {
    for (const Copy& copy : copies) {
      for (bool oldTarget : {true, false}) {
        SCOPED_TRACE(std::string(copy.what) + ", source " + test::Describe(change) +
                     (oldTarget ? ", old target" : ", no target"));
        // Each round alters the source, so it is written afresh before the next one.
        WriteBytes(source, Pattern(3 * 1024 * 1024, 1));
        // Set after the write, which would otherwise move the time again. With so old a stamp, an
        // ordinary write during the copy moves the last-write time by a wide margin, even where
        // the file system keeps coarse times.
        ASSERT_EQ(platform::SetFileTimesUtc(source, OldStamps()), Status::Ok);
        fs::remove(target);
        if (oldTarget) WriteBytes(target, Pattern(700, 4));
        test::ChangeDuringCopy changing(source, change);
        EXPECT_EQ(copy.run(changing.calls(), source, target), 1);
        // Without this check, a copy that failed for some other reason before the change took
        // place would pass the test.
        EXPECT_TRUE(changing.happened());
        if (oldTarget) {
          EXPECT_EQ(ReadBytes(target), Pattern(700, 4));
        } else {
          EXPECT_FALSE(fs::exists(target));
        }
        const std::set<std::string> names =
            oldTarget ? std::set<std::string>{"source.jpg", "target.jpg"}
                      : std::set<std::string>{"source.jpg"};
        EXPECT_EQ(Names(dir_.path()), names);
      }
    }
  }
}

#ifndef _WIN32
// The child half of the kill test: copies through memory, in pieces, and is killed by its seam
// after the second piece.
TEST(CopyKilledChild, DISABLED_CopiesUntilKilled) {
  // The paths come through the environment because the child is started as a normal run of this
  // test program, which has no arguments of its own for them.
  const char* source = std::getenv("DENSITOR_KILL_SOURCE");
  const char* target = std::getenv("DENSITOR_KILL_TARGET");
  ASSERT_TRUE(source != nullptr && target != nullptr);
  uint64_t written = 0;
  const FileCalls killing(
      [&written](FileCall call, std::span<uint8_t> data) {
        // Calls other than writes go ahead uncounted, so only written bytes decide when the
        // process dies.
        if (call != FileCall::Write) return true;
        // With full pieces the count stands at 0, one piece and two pieces when the first three
        // writes are announced, so the third one kills. SIGKILL cannot be caught, so no destructor
        // or other clean-up runs.
        if (written >= 2 * kCopyPieceSize) std::raise(SIGKILL);
        written += data.size();
        return true;
      },
      false);
  CopyFileChecked(killing, source, target);
  ADD_FAILURE() << "the copy was not killed";
}

// The folder's names are not compared here as in the other tests, since a killed process cannot
// clean up after itself. What counts is that the target's own name never shows a partial file.
TEST_F(CopyFileCheckedTest, KillMidCopyLeavesNoPartialFileUnderTheTargetsName) {
  const std::string source = dir_.File("big.jpg");
  WriteBytes(source, Pattern(4 * kCopyPieceSize, 2));  // killed after two of its four pieces
  // On Linux this link names the running program, so the child is this same test binary wherever
  // it was built.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // Runs the child half in a process of its own; true when it ended by the kill, not by itself.
  auto copyKilled = [&](const std::string& target) {
    // The single quotes keep paths with spaces in one piece for the shell. The child's DISABLED_
    // prefix keeps it out of normal runs, so the command has to ask for disabled tests and filter
    // for that one.
    const std::string command = "DENSITOR_KILL_SOURCE='" + source + "' DENSITOR_KILL_TARGET='" +
                                target + "' '" + self +
                                "' --gtest_also_run_disabled_tests "
                                "--gtest_filter=CopyKilledChild.DISABLED_CopiesUntilKilled "
                                ">/dev/null 2>&1";
    return std::system(command.c_str()) != 0;
  };
  const std::string target = dir_.File("old.jpg");
  WriteBytes(target, Pattern(700, 4));
  EXPECT_TRUE(copyKilled(target));
  EXPECT_EQ(ReadBytes(target), Pattern(700, 4));
  // A brand-new target is either there whole or not at all.
  const std::string fresh = dir_.File("fresh.jpg");
  EXPECT_TRUE(copyKilled(fresh));
  EXPECT_FALSE(fs::exists(fresh));
}
#endif

// ----- DeleteFileForced and FileExistsLongPath ---------------------------------------------------

TEST(DeleteFileForced, RemovesReadOnlyFilesAndAcceptsMissingOnes) {
  TempDir dir;
  const std::string file = dir.File("ro.jpg");
  WriteBytes(file, {1});
  MakeReadOnly(file);
  EXPECT_TRUE(DeleteFileForced(file));
  EXPECT_FALSE(fs::exists(file));
  // The file is gone by now. A missing file, or even a missing folder on the way to it, counts as
  // success, because what matters is that nothing is left under that name.
  EXPECT_TRUE(DeleteFileForced(file));
  EXPECT_TRUE(DeleteFileForced(dir.File("nowhere") + platform::kPathSeparator + "x.jpg"));
}

TEST(DeleteFileForced, ReportsWhatItCouldNotRemove) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  WriteBytes(file, {1});
  fs::create_directory(dir.path() / "folder");
  // Folders are refused, even an empty one like this that the system could remove.
  EXPECT_FALSE(DeleteFileForced(dir.File("folder")));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  // A separator after a file's name names nothing that could be removed; the file stays.
  EXPECT_FALSE(DeleteFileForced(file + platform::kPathSeparator));
  EXPECT_TRUE(fs::exists(file));
}

TEST(DeleteFileForced, FileThatCannotGoGetsItsAttributesBack) {
  TempDir dir;
  const std::string file = dir.File("busy.jpg");
  WriteBytes(file, {1});
  WriteBytes(dir.File("other.jpg"), {2});
  // Linux refuses to unlink a name that serves as a mount point, even for root. That gives a
  // delete that fails for a file whose attributes can still be changed.
  test::BindMount busy(dir.path() / "other.jpg", file);
  if (!busy.mounted()) GTEST_SKIP() << "cannot bind-mount a file here (needs root)";
  // Marked after mounting, so the bit falls on the file seen through the mount, which is the one
  // the delete meets under this name. Set earlier, it would sit on the covered file.
  MakeReadOnly(file);
  EXPECT_FALSE(DeleteFileForced(file));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(IsReadOnly(file));
}

TEST(DeleteFileForced, LinkIsRemovedWithoutTouchingItsTarget) {
  TempDir dir;
  const std::string file = dir.File("real.jpg");
  WriteBytes(file, {1});
  MakeReadOnly(file);
  std::error_code ec;
  fs::create_symlink("real.jpg", dir.path() / "link.jpg", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  EXPECT_TRUE(DeleteFileForced(dir.File("link.jpg")));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "link.jpg"));
  // On Linux, changing permissions through a link changes the file it names. Clearing the
  // read-only bit before the delete must therefore not be done by way of the link.
  EXPECT_TRUE(IsReadOnly(file));
}

TEST(FileExistsLongPath, TakesExactNamesOfFilesOnly) {
  TempDir dir;
  WriteBytes(dir.File("Photo.jpg"), {1});
  fs::create_directory(dir.path() / "sub");
  EXPECT_TRUE(FileExistsLongPath(dir.File("Photo.jpg")));
  EXPECT_FALSE(FileExistsLongPath(dir.File("sub")));
  EXPECT_FALSE(FileExistsLongPath(dir.File("missing.jpg")));
  // A search call such as FindFirstFile on Windows would match Photo.jpg here, so the name has to
  // be taken literally.
  EXPECT_FALSE(FileExistsLongPath(dir.File("*.jpg")));  // no patterns
  EXPECT_FALSE(FileExistsLongPath(""));
}

// ----- CreateFolderPath and MakeFolderPath -------------------------------------------------------

TEST_F(CurrentDirectoryKept, CreateFolderPathMakesEveryMissingParent) {
  const char sep = platform::kPathSeparator;
  // The relative paths below are resolved against the working folder, so it is moved into the
  // scratch folder first.
  fs::current_path(dir_.path());
  const std::string relative = std::string("a") + sep + "b" + sep + "c";
  EXPECT_TRUE(CreateFolderPath(relative));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "a" / "b" / "c"));
  // MakeFolderPath reports 0 for success and 1 for failure, the reverse sense of
  // CreateFolderPath's bool.
  EXPECT_EQ(MakeFolderPath(std::string("x") + sep + "y" + sep + "z"), 0);
  EXPECT_TRUE(fs::is_directory(dir_.path() / "x" / "y" / "z"));
  // Existing folders, and a trailing separator.
  EXPECT_TRUE(CreateFolderPath(relative));
  EXPECT_TRUE(CreateFolderPath(std::string("d") + sep + "e" + sep));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "d" / "e"));
  EXPECT_EQ(MakeFolderPath(std::string("f") + sep + sep), 0);
  EXPECT_TRUE(fs::is_directory(dir_.path() / "f"));
  // Back to the first working folder, so that the absolute path has to work without help from it.
  fs::current_path(before_);
  EXPECT_TRUE(CreateFolderPath(dir_.path().string() + sep + "g" + sep + "h"));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "g" / "h"));
}

TEST(CreateFolderPath, FailsWhereAFileStandsInTheWay) {
  TempDir dir;
  const char sep = platform::kPathSeparator;
  WriteBytes(dir.File("file"), {1});
  // The name exists, but as a file. Success for existing names holds only for folders.
  EXPECT_FALSE(CreateFolderPath(dir.File("file")));
  EXPECT_EQ(MakeFolderPath(dir.File("file")), 1);
  // Here the file stands in the place of a parent, so no folder can be made below it, and the file
  // must survive the attempt.
  EXPECT_FALSE(CreateFolderPath(dir.File("file") + sep + "sub" + sep + "deeper"));
  EXPECT_EQ(MakeFolderPath(dir.File("file") + sep + "sub"), 1);
  EXPECT_FALSE(CreateFolderPath(""));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "file"));
}

}  // namespace
}  // namespace densitor
