// A corrected file keeps what it carries (stamps, mode, owner, group, extended attributes, ACL),
// or is not written at all; a file another program is writing is left alone. Real files in
// temporary folders; another user's view through setpriv where the tests run as root, and other
// writers as a second process.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "fileutil/file_calls.h"
#include "platform/file_locks.h"
#include "platform/file_settings.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A second program appends to the file while the new content is being written beside it: the
// replace would drop what it wrote, so the file is not replaced and keeps all of it. Where the
// writer lock shuts other writers out (Win32), the second program cannot open the file for
// writing meanwhile: it is told so, and the file is corrected.
TEST(KeepingTest, FileAppendedToDuringTheRewriteKeepsWhatWasAppended) {
  TempDir dir;
  const std::string file = test::CopySample("exif-ii-72.jpg", dir.path(), "laden.jpg");
  std::vector<uint8_t> expected = test::ReadBytes(file);
  bool appended = false;
  bool refused = false;
  const FileCalls appending([&](FileCall call, std::span<uint8_t>) {
    if (call == FileCall::Write && !appended) {
      appended = true;
      std::ofstream out(file, std::ios::binary | std::ios::app);
      out << "mehr";
      out.flush();
      refused = !out;
    }
    return true;
  });
  const CorrectionOutcome outcome = CheckAndCorrectFile(file, 300, appending);
  ASSERT_TRUE(appended);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"laden.jpg"});
  if (platform::kLockShutsOutWriters) {
    EXPECT_TRUE(refused);
    EXPECT_EQ(outcome, Corrected);
    const std::vector<uint8_t> now = test::ReadBytes(file);
    EXPECT_NE(now, expected);
    EXPECT_FALSE(now.size() >= 4 && std::equal(now.end() - 4, now.end(), "mehr"));
    return;
  }
  EXPECT_FALSE(refused);
  EXPECT_EQ(outcome, Failed);
  for (char c : std::string("mehr")) expected.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(test::ReadBytes(file), expected);
}

#ifndef _WIN32

uint64_t WriteStamp(const std::string& path) {
  platform::FileTimesUtc times;
  EXPECT_EQ(platform::GetFileTimesUtc(path, times), Status::Ok) << path;
  return FileTimeToU64(times.lastWrite) * 100 + times.lastWriteNsRest;
}

// The bytes a correction to 300 dpi gives a sample, from a copy of its own.
std::vector<uint8_t> CorrectedBytes(const std::string& sample) {
  TempDir reference;
  const std::string copy = test::CopySample(sample, reference.path(), "x.jpg");
  EXPECT_EQ(CheckAndCorrectFile(copy, 300), Corrected);
  return test::ReadBytes(copy);
}

// Runs a shell command; its exit code.
int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Owner, group, mode and inode of a file, as stat(1) gives them.
std::string Ownership(const std::string& path) {
  TempDir capture;
  const std::string out = capture.File("stat.txt");
  if (Shell("stat -c '%u:%g:%a:%i' " + Quoted(path) + " >" + Quoted(out)) != 0) return "?";
  const std::vector<uint8_t> bytes = test::ReadBytes(out);
  return std::string(bytes.begin(), bytes.end());
}

// The program's output for one file, run as user and group 65534 without other groups, with
// `switches` besides /X (the exit code of a check-only run tells more than success).
bool RunAsNobody(const std::string& file, std::string& output, const std::string& switches = "") {
  if (Shell("setpriv --version >/dev/null 2>&1") != 0) return false;
  TempDir capture;
  const std::string out = capture.File("ausgabe.txt");
  Shell("chmod 0777 " + Quoted(capture.path().string()));
  if (Shell("setpriv --reuid=65534 --regid=65534 --clear-groups " + Quoted(DENSITOR_BINARY) +
            " " + Quoted(file) + " 300 /X " + switches + " >" + Quoted(out) + " </dev/null" +
            (switches.empty() ? "" : " || true")) != 0) {
    return false;
  }
  const std::vector<uint8_t> bytes = test::ReadBytes(out);
  output.assign(bytes.begin(), bytes.end());
  return true;
}

std::string FailedLine(const std::string& file) {
  return file + " ... FEHLER ! 300 dpi kann nicht eingetragen werden\n";
}

// Files of another owner that this user's group may write: neither an insertion nor a patch
// could give the modification time back (and an insertion would take owner and group), so
// neither is written and each gets the failure line.
TEST(KeepingTest, AnotherOwnersFileIsLeftAsItIs) {
  TempDir dir;
  Shell("chmod 0777 " + Quoted(dir.path().string()));
  for (const std::string sample : {"exif-ii-72.jpg", "jfif72-exif-mm.jpg"}) {
    const std::string file = test::CopySample(sample, dir.path());
    if (Shell("chown 0:65534 " + Quoted(file) + " 2>/dev/null") != 0) {
      GTEST_SKIP() << "giving a file to another owner needs root";
    }
    Shell("chmod 0664 " + Quoted(file));
    const std::vector<uint8_t> bytes = test::ReadBytes(file);
    const std::string ownership = Ownership(file);
    const uint64_t stamp = WriteStamp(file);
    std::string output;
    // The check-only run predicts the failure the correcting run then reports.
    if (!RunAsNobody(file, output, "/P")) GTEST_SKIP() << "setpriv is missing";
    EXPECT_EQ(output, FailedLine(file));
    ASSERT_TRUE(RunAsNobody(file, output));
    EXPECT_EQ(output, FailedLine(file));
    EXPECT_EQ(test::ReadBytes(file), bytes) << sample;
    EXPECT_EQ(Ownership(file), ownership) << sample;
    EXPECT_EQ(WriteStamp(file), stamp) << sample;
  }
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"exif-ii-72.jpg", "jfif72-exif-mm.jpg"}));
}

// The owner's file in a group the owner does not belong to: a new file could not be given that
// group, so the segment goes in through the in-place rewrite, which keeps the file itself.
TEST(KeepingTest, GroupTheOwnerIsNotInIsKeptByRewritingInPlace) {
  TempDir dir;
  Shell("chmod 0777 " + Quoted(dir.path().string()));
  const std::string file = test::CopySample("exif-ii-72.jpg", dir.path(), "gruppe.jpg");
  if (Shell("chown 65534:0 " + Quoted(file) + " 2>/dev/null") != 0) {
    GTEST_SKIP() << "giving a file to another owner needs root";
  }
  Shell("chmod 0640 " + Quoted(file));
  const std::string ownership = Ownership(file);
  const uint64_t stamp = WriteStamp(file);
  std::string output;
  if (!RunAsNobody(file, output, "/P")) GTEST_SKIP() << "setpriv is missing";
  EXPECT_EQ(output, file + " ... 300 dpi einzutragen\n");
  ASSERT_TRUE(RunAsNobody(file, output));
  EXPECT_EQ(output, file + " ... 300 dpi eingetragen\n");
  EXPECT_EQ(test::ReadBytes(file), CorrectedBytes("exif-ii-72.jpg"));
  EXPECT_EQ(Ownership(file), ownership);  // owner, group, mode and the file itself
  EXPECT_EQ(WriteStamp(file), stamp);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"gruppe.jpg"});
}

// An ACL entry for user 65534 (read) beside the owner's read and write, as the system stores it.
std::string AclGivingNobodyRead() {
  std::string acl;
  auto put16 = [&](uint32_t v) { acl += static_cast<char>(v & 0xFF); acl += static_cast<char>(v >> 8); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  put32(2);  // version
  const uint32_t none = 0xFFFFFFFFu;
  const uint32_t entries[][3] = {{0x01, 6, none}, {0x02, 4, 65534}, {0x04, 4, none},
                                 {0x10, 4, none}, {0x20, 4, none}};
  for (const auto& entry : entries) {
    put16(entry[0]);
    put16(entry[1]);
    put32(entry[2]);
  }
  return acl;
}

std::vector<platform::ExtendedAttribute> Sorted(std::vector<platform::ExtendedAttribute> list) {
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return list;
}

// An insertion replaces the file by a new one: that one carries the extended attributes and the
// ACL over, and the mode with them.
TEST(KeepingTest, ExtendedAttributesAndAclCrossAnInsertion) {
  TempDir dir;
  const std::string file = test::CopySample("exif-ii-72.jpg", dir.path(), "merkmale.jpg");
  const Status user = platform::WriteExtendedAttribute(file, {"user.densitor.herkunft", "Kamera 7"});
  if (user != Status::Ok) {
    GTEST_SKIP() << "the temporary folder's file system takes no user extended attributes ("
                 << StatusName(user) << ")";
  }
  const Status acl =
      platform::WriteExtendedAttribute(file, {"system.posix_acl_access", AclGivingNobodyRead()});
  if (acl != Status::Ok) {
    GTEST_SKIP() << "the temporary folder's file system keeps no ACL (" << StatusName(acl) << ")";
  }
  std::vector<platform::ExtendedAttribute> before;
  ASSERT_EQ(platform::ReadExtendedAttributes(file, before), Status::Ok);
  const std::string ownership = Ownership(file);
  const uint64_t stamp = WriteStamp(file);

  ASSERT_EQ(CheckAndCorrectFile(file, 300), Corrected);
  std::vector<platform::ExtendedAttribute> after;
  ASSERT_EQ(platform::ReadExtendedAttributes(file, after), Status::Ok);
  EXPECT_EQ(Sorted(after), Sorted(before));
  const std::string now = Ownership(file);
  EXPECT_EQ(now.substr(0, now.rfind(':')), ownership.substr(0, ownership.rfind(':')));
  EXPECT_NE(now, ownership);  // a new file took the old one's place
  EXPECT_EQ(WriteStamp(file), stamp);
  EXPECT_EQ(test::ReadBytes(file), CorrectedBytes("exif-ii-72.jpg"));
}

// A second process holds the files open for writing (a download in progress): neither the one
// that needs an insertion nor the one that needs a patch is written while it does; once it has
// closed them they are corrected as usual.
TEST(KeepingTest, FilesAnotherProcessHoldsOpenForWritingAreNotWritten) {
  TempDir dir;
  const std::string insert = test::CopySample("exif-ii-72.jpg", dir.path(), "a.jpg");
  const std::string patch = test::CopySample("jfif72-exif-mm.jpg", dir.path(), "b.jpg");
  TempDir signals;
  const std::string ready = signals.File("bereit");
  const std::string stop = signals.File("halt");
  const std::string gone = signals.File("fertig");
  ASSERT_EQ(Shell("sh -c 'exec 3>>" + insert + " 4>>" + patch + "; : >" + ready +
                  "; while [ ! -e " + stop + " ]; do sleep 0.02; done; exec 3>&- 4>&-; : >" +
                  gone + "' &"),
            0);
  while (!fs::exists(ready)) platform::SleepMilliseconds(10);

  for (const std::string& file : {insert, patch}) {
    const std::vector<uint8_t> bytes = test::ReadBytes(file);
    EXPECT_EQ(CheckAndCorrectFile(file, 300), Failed) << file;
    EXPECT_EQ(test::ReadBytes(file), bytes) << file;
  }
  test::WriteBytes(stop, {});
  while (!fs::exists(gone)) platform::SleepMilliseconds(10);
  EXPECT_EQ(CheckAndCorrectFile(insert, 300), Corrected);
  EXPECT_EQ(CheckAndCorrectFile(patch, 300), Corrected);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

#endif

}  // namespace
}  // namespace densitor
