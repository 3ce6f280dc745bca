// Runs that were stopped part way: a process killed at every file call of an insertion, then a
// second run over the same file. Every photo is then the old or the new one, or is put back from
// its backup and said so; a broken photo is never reported as checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "jpeg/backup_rewrite.h"
#include "fileutil/file_calls.h"
#include "jpeg/leftover_files.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/temporary_names.h"
#include "killed_runs.h"
#include "report_lines.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace densitor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::TempDir;

// Runs densitor over `arguments` in this process, without a key wait, and returns its output.
std::string RunAndCapture(std::vector<std::string> arguments, int* exitCode = nullptr) {
  test::RunOutput run = test::RunWithoutKeyWait(std::move(arguments));
  if (exitCode != nullptr) *exitCode = run.exitCode;
  return std::move(run.output);
}

// The names in `folder` that are ours (temporary files and backups).
std::vector<std::string> LeftBeside(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".densitor-")) names.push_back(name);
  }
  return names;
}

#ifndef _WIN32
// Nothing of a killed run stays beside its photo once a run went over the folder: a single file's
// run leaves at most the killed run's temporary files, which are the folder run's to remove.
void ExpectNothingLeftAfterAFolderRun(const fs::path& folder) {
  for (const std::string& name : LeftBeside(folder)) {
    EXPECT_TRUE(jpeg::IsTemporaryName(name)) << name << " stays beside a single file's run";
  }
  RunAndCapture({folder.string(), "300"});
  EXPECT_TRUE(LeftBeside(folder).empty());
}
#endif

struct WriteWay {
  const char* what;
  bool hardLinked;
};

// A photo without a JFIF segment, padded behind its end so that its copy takes several pieces.
Bytes LargePhoto() {
  Bytes photo = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  photo.resize(photo.size() + 600 * 1024, 0x5A);
  return photo;
}

// Puts the photo into `folder` as "foto.jpg" (with a second hard link "zweit.jpg"), nothing else.
bool Prepare(const fs::path& folder, const Bytes& photo, bool hardLinked) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  test::WriteBytes((folder / "foto.jpg").string(), photo);
  if (!hardLinked) return true;
  fs::create_hard_link(folder / "foto.jpg", folder / "zweit.jpg", ec);
  return !ec;
}

#ifndef _WIN32
// The file calls a correction of `path` makes; the file is corrected afterwards.
size_t CountCallsOfCorrecting(const std::string& path) {
  size_t count = 0;
  const FileCalls counting([&count](FileCall, std::span<uint8_t>) {
    ++count;
    return true;
  });
  EXPECT_EQ(CheckAndCorrectFile(path, 300, counting), Corrected);
  return count;
}

TEST(InterruptedWriteTest, KilledAtEveryCallThenTheNextRunFinishesOrPutsBack) {
  const Bytes photo = LargePhoto();
  for (const WriteWay& setup :
       {WriteWay{"replaced", false}, WriteWay{"rewritten in place", true}}) {
    SCOPED_TRACE(setup.what);
    TempDir dir;
    const fs::path folder = dir.path() / "bilder";
    const std::string path = (folder / "foto.jpg").string();
    if (!Prepare(folder, photo, setup.hardLinked)) GTEST_SKIP() << "no hard links here";
    const size_t count = CountCallsOfCorrecting(path);
    const Bytes written = test::ReadBytes(path);

    int restoredRuns = 0;
    for (size_t kill = 0; kill < count; ++kill) {
      SCOPED_TRACE(testing::Message() << "killed before call " << kill);
      ASSERT_TRUE(Prepare(folder, photo, setup.hardLinked));
      ASSERT_TRUE(test::KilledWhileCorrecting(path, kill));

      const Bytes left = test::ReadBytes(path);
      bool backup = false;
      for (const std::string& name : LeftBeside(folder)) backup = backup || name.ends_with(".bak");
      EXPECT_TRUE(backup || left == photo || left == written)
          << "a broken photo, nothing beside it";

      const std::string output = RunAndCapture({path, "300"});
      std::string expected;
      if (backup) {
        expected = path + " ... aus Sicherung wiederhergestellt\n";
        ++restoredRuns;
      }
      expected += path + (left == written && !backup ? " ... kontrolliert\n"
                                                     : " ... 300 dpi eingetragen\n");
      EXPECT_EQ(output, expected);
      EXPECT_EQ(test::ReadBytes(path), written);
      if (setup.hardLinked) {
        EXPECT_EQ(test::ReadBytes((folder / "zweit.jpg").string()), written);
      }
      // Neither a backup nor a temporary file of the killed run is left.
      ExpectNothingLeftAfterAFolderRun(folder);
    }
    // Kills during the rewrite in place left the backup that the next run used.
    if (setup.hardLinked) {
      EXPECT_GT(restoredRuns, 0);
    }
  }
}

// A hard link in another folder does not see the backup beside its other name. A rewrite in place
// killed at any file call leaves, through that link, either a whole photo (old or new) or no photo
// at all: never a mix that a check takes for one in order. The run through the link then gets the
// failure line and writes nothing; the run through the backup's folder puts the file back and
// corrects it.
TEST(InterruptedWriteTest, KilledRewriteIsNeverAPhotoInOrderThroughALinkInAnotherFolder) {
  const Bytes photo = LargePhoto();
  TempDir dir;
  const fs::path folder = dir.path() / "bilder";
  const fs::path elsewhere = dir.path() / "anderswo";
  const std::string path = (folder / "foto.jpg").string();
  const std::string link = (elsewhere / "foto.jpg").string();
  auto prepare = [&] {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove_all(elsewhere, ec);
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    test::WriteBytes(path, photo);
    fs::create_hard_link(path, link, ec);
    return !ec;
  };
  if (!prepare()) GTEST_SKIP() << "no hard links here";
  const size_t count = CountCallsOfCorrecting(path);
  const Bytes written = test::ReadBytes(path);

  int noPhoto = 0;
  for (size_t kill = 0; kill < count; ++kill) {
    SCOPED_TRACE(testing::Message() << "killed before call " << kill);
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(test::KilledWhileCorrecting(path, kill));

    const Bytes left = test::ReadBytes(link);
    const std::string throughLink = RunAndCapture({link, "300"});
    if (left != photo && left != written) {
      ++noPhoto;
      EXPECT_TRUE(left.size() >= 2 && left[0] == 0 && left[1] == 0) << "a mix that is a JPEG";
      EXPECT_EQ(throughLink, link + " ... FEHLER ! 300 dpi kann nicht eingetragen werden\n");
      EXPECT_EQ(test::ReadBytes(link), left);
    } else {
      EXPECT_EQ(throughLink.find("FEHLER"), std::string::npos) << throughLink;
    }
    RunAndCapture({path, "300"});
    EXPECT_EQ(test::ReadBytes(path), written);
    EXPECT_EQ(test::ReadBytes(link), written);
    ExpectNothingLeftAfterAFolderRun(folder);
    ExpectNothingLeftAfterAFolderRun(elsewhere);
  }
  // Some kills fell inside the rewrite, between the zeroed marker and its return.
  EXPECT_GT(noPhoto, 0);
}

// A signal this process was started to ignore (nohup) stays ignored in the program too.
bool Ignored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// An interrupt under a hold is only noted; without a hold it acts as the system's default does.
TEST(InterruptTest, HoldNotesTheSignalAndWithoutOneTheProcessEnds) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    if (Ignored(signal)) continue;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      {
        platform::InterruptHold hold;
        ::raise(signal);
        if (!platform::InterruptRequested()) std::_Exit(2);
      }
      ::raise(signal);
      std::_Exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
  }
}

// The program receives Ctrl+C, termination or hang-up while it inserts a JFIF segment into a large
// photo (in a copy piece of it): that photo is finished, the files already in flight too, each
// reported in order; no further file is started, no temporary file or backup is left, and the run
// ends without a summary with the exit code of an interrupted run.
TEST(InterruptTest, SignalDuringAnInsertionFinishesTheFileAndStopsTheRun) {
  constexpr int kSmallFiles = 24;
  Bytes large = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  large.resize(12 * 1024 * 1024, 0x5A);
  const std::vector<std::string> smallSamples = {"exif-ii-72.jpg", "jfif72-exif-mm.jpg"};
  // The old and the new bytes of every kind of file.
  TempDir reference;
  std::vector<Bytes> smallOld;
  std::vector<Bytes> smallNew;
  for (const std::string& sample : smallSamples) {
    const std::string file = test::CopySample(sample, reference.path());
    smallOld.push_back(test::ReadBytes(file));
    ASSERT_EQ(CheckAndCorrectFile(file, 300), Corrected);
    smallNew.push_back(test::ReadBytes(file));
  }
  test::WriteBytes(reference.File("gross.jpg"), large);
  ASSERT_EQ(CheckAndCorrectFile(reference.File("gross.jpg"), 300), Corrected);
  const Bytes largeNew = test::ReadBytes(reference.File("gross.jpg"));

  struct Case {
    int signal;
    int workers;
    bool hardLinked;
  };
  for (const Case& c : {Case{SIGINT, 1, false}, Case{SIGTERM, 4, true}, Case{SIGHUP, 4, false},
                        Case{SIGINT, 1, true}}) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signal << ", " << c.workers
                                    << " workers, hard-linked " << c.hardLinked);
    TempDir dir;
    const fs::path folder = dir.path() / "bilder";
    fs::create_directories(folder);
    const std::string largePath = (folder / "gross.jpg").string();
    test::WriteBytes(largePath, large);
    if (c.hardLinked) fs::create_hard_link(largePath, dir.path() / "zweit.jpg");
    for (int k = 0; k < kSmallFiles; ++k) {
      test::CopySample(smallSamples[static_cast<std::size_t>(k) % smallSamples.size()], folder,
                       "bild" + std::to_string(k) + ".jpg");
    }
    const std::string outputPath = dir.File("ausgabe.txt");

    if (Ignored(c.signal)) continue;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("DENSITOR_WORKERS", std::to_string(c.workers).c_str(), 1);
      if (std::freopen(outputPath.c_str(), "w", stdout) == nullptr) std::_Exit(2);
      // Copied through memory, so that only the large photo's copy comes in pieces, and the signal
      // arrives in one of them.
      bool sent = false;
      const FileCalls signalling(
          [&sent, &c](FileCall call, std::span<uint8_t> data) {
            if (call == FileCall::Write && data.size() == 256 * 1024 && !sent) {
              sent = true;
              ::raise(c.signal);
            }
            return true;
          },
          false);
      std::vector<std::string> texts = {"densitor", folder.string(), "300", "/X"};
      std::vector<char*> argv;
      for (std::string& text : texts) argv.push_back(text.data());
      const int code = RunDensitor(static_cast<int>(texts.size()), argv.data(), signalling);
      std::fflush(stdout);
      std::_Exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kInterruptedExitCode);

    const Bytes outputBytes = test::ReadBytes(outputPath);
    const std::string output(outputBytes.begin(), outputBytes.end());
    EXPECT_EQ(output.find("Kontrollierte Bilddateien"), std::string::npos) << output;
    // The large photo is finished and reported; every photo with a line is new, every other one
    // as it was; some were not started.
    EXPECT_NE(output.find(largePath + " ... 300 dpi eingetragen\n"), std::string::npos) << output;
    EXPECT_EQ(test::ReadBytes(largePath), largeNew);
    if (c.hardLinked) {
      EXPECT_EQ(test::ReadBytes(dir.File("zweit.jpg")), largeNew);
    }
    int untouched = 0;
    for (int k = 0; k < kSmallFiles; ++k) {
      const std::string name = "bild" + std::to_string(k) + ".jpg";
      const std::string path = (folder / name).string();
      const std::size_t kind = static_cast<std::size_t>(k) % smallSamples.size();
      if (output.find(path + " ... 300 dpi eingetragen\n") != std::string::npos) {
        EXPECT_EQ(test::ReadBytes(path), smallNew[kind]) << name;
      } else {
        EXPECT_EQ(output.find(path + " ... "), std::string::npos) << name;
        EXPECT_EQ(test::ReadBytes(path), smallOld[kind]) << name;
        ++untouched;
      }
    }
    EXPECT_GT(untouched, 0);
    EXPECT_TRUE(LeftBeside(folder).empty());
  }
}
#endif

#ifndef _WIN32
// A run beside a live one: the temporary file the live one is writing (held open) stays, the one a
// killed run left goes, and the photos are corrected as usual.
TEST(LeftFilesTest, SecondRunBesideALiveOneRemovesOnlyWhatNobodyHolds) {
  TempDir dir;
  const fs::path folder = dir.path() / "bilder";
  fs::create_directories(folder);
  const std::string photo = test::CopySample("exif-ii-72.jpg", folder, "foto.jpg");
  std::string livePath;
  std::FILE* live = nullptr;  // as the live run holds it
  ASSERT_EQ(platform::CreateTempFileBeside(photo, livePath, live), Status::Ok);
  const Bytes partial(5000, 0x42);
  ASSERT_EQ(std::fwrite(partial.data(), 1, partial.size(), live), partial.size());
  std::fflush(live);
  const std::string leftPath = (folder / platform::TemporaryName(9, 9, ".tmp")).string();
  test::WriteBytes(leftPath, LargePhoto());

  const std::string command = std::string("'") + DENSITOR_BINARY + "' '" + folder.string() +
                              "' 300 /X >/dev/null 2>&1 </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(fs::exists(livePath));
  EXPECT_EQ(test::ReadBytes(livePath), partial);
  EXPECT_FALSE(fs::exists(leftPath));
  EXPECT_EQ(LeftBeside(folder), std::vector<std::string>{fs::path(livePath).filename().string()});

  // Once the live run is done with it (here: closed without a rename), the next run takes it.
  std::fclose(live);
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(LeftBeside(folder).empty());
}
#endif

// A file the user named like a temporary file of ours is not one: neither a single file's run
// nor a folder run removes it. A temporary file a killed run left goes with the folder run only.
TEST(LeftFilesTest, AUsersOwnFileNamedLikeOursStays) {
  TempDir dir;
  const fs::path folder = dir.path() / "bilder";
  fs::create_directories(folder);
  const std::string photo = test::CopySample("exif-ii-72.jpg", folder, "foto.jpg");
  const Bytes own = {'m', 'e', 'i', 'n', 's'};
  const std::vector<std::string> owns = {".densitor-abc123.tmp", ".densitor-Abc123XyZ.tmp"};
  for (const std::string& name : owns) test::WriteBytes((folder / name).string(), own);
  const std::string leftPath = (folder / platform::TemporaryName(4, 2, ".tmp")).string();
  test::WriteBytes(leftPath, LargePhoto());

  EXPECT_EQ(RunAndCapture({photo, "300"}), photo + " ... 300 dpi eingetragen\n");
  for (const std::string& name : owns) EXPECT_EQ(test::ReadBytes((folder / name).string()), own);
  EXPECT_TRUE(fs::exists(leftPath));  // a single file's run removes nothing beside it

  RunAndCapture({folder.string(), "300"});
  for (const std::string& name : owns) EXPECT_EQ(test::ReadBytes((folder / name).string()), own);
  EXPECT_FALSE(fs::exists(leftPath));
}

// A folder run finds a file's backup through whichever of its names comes first, puts the file
// back there and then corrects it; its other name finds it in order.
TEST(InterruptedWriteTest, FolderRunPutsBackThroughAnyNameAndSaysSo) {
  TempDir dir;
  const fs::path folder = dir.path() / "bilder";
  const Bytes photo = LargePhoto();
  if (!Prepare(folder, photo, true)) GTEST_SKIP() << "no hard links here";
  const std::string path = (folder / "foto.jpg").string();
  const std::string second = (folder / "zweit.jpg").string();
  // The state a kill leaves in the middle of the rewrite in place: the backup complete beside the
  // file, the file grown and its first part new.
  platform::FileId identity;
  ASSERT_EQ(platform::GetFileId(path, identity), Status::Ok);
  TempDir reference;
  const std::string corrected = test::CopySample("exif-ii-72.jpg", reference.path(), "x.jpg");
  test::WriteBytes(corrected, photo);
  ASSERT_EQ(CheckAndCorrectFile(corrected, 300), Corrected);
  const Bytes written = test::ReadBytes(corrected);
  Bytes mixed = photo;
  mixed.resize(written.size(), 0);
  std::copy(written.begin(), written.begin() + 300 * 1024, mixed.begin());
  mixed[0] = mixed[1] = 0;  // the start marker comes back last
  test::WriteBytes(path, mixed);
  test::WriteBytes(jpeg::BackupPathOf(path, identity), photo);

  std::string target = folder.string();
  // A check-only run writes nothing, so it puts nothing back, and never takes the file as in order.
  testing::internal::CaptureStdout();
  RunDirectory(target, 300, false, 2, RunMode::CheckOnly);
  const std::string checkOnly = testing::internal::GetCapturedStdout();
  EXPECT_NE(checkOnly.find(path + " ... FEHLER !"), std::string::npos) << checkOnly;
  EXPECT_NE(checkOnly.find(second + " ... FEHLER !"), std::string::npos) << checkOnly;
  EXPECT_EQ(test::ReadBytes(path), mixed);
  EXPECT_EQ(LeftBeside(folder).size(), 1u);

  testing::internal::CaptureStdout();
  RunDirectory(target, 300, false, 2);
  const std::string output = testing::internal::GetCapturedStdout();
  const std::string first = output.find("foto.jpg") < output.find("zweit.jpg") ? path : second;
  const std::string other = first == path ? second : path;
  EXPECT_EQ(output, first + " ... aus Sicherung wiederhergestellt\n" + first +
                        " ... 300 dpi eingetragen\n" + other + " ... kontrolliert\n" +
                        "\n\nKontrollierte Bilddateien : 2\n\n" +
                        "   ... 1 Bilddateien geaendert auf 300 dpi\n" +
                        "   ... 0 Bilddateien konnten nicht geaendert werden\n");
  EXPECT_EQ(test::ReadBytes(path), written);
  EXPECT_TRUE(LeftBeside(folder).empty());
}

// A check-only run leaves a half-rewritten file and its backup exactly as they are, and does not
// take the file as checked: it gets the failure line and the run says not everything is in order.
TEST(InterruptedWriteTest, CheckOnlyRunLeavesFileAndBackupAndDoesNotCertify) {
  TempDir dir;
  const fs::path folder = dir.path() / "bilder";
  const Bytes photo = LargePhoto();
  if (!Prepare(folder, photo, true)) GTEST_SKIP() << "no hard links here";
  const std::string path = (folder / "foto.jpg").string();
  platform::FileId identity;
  ASSERT_EQ(platform::GetFileId(path, identity), Status::Ok);
  Bytes mixed = photo;
  mixed.resize(photo.size() + 18, 0);
  test::WriteBytes(path, mixed);
  const std::string backup = jpeg::BackupPathOf(path, identity);
  test::WriteBytes(backup, photo);

  for (const std::string& target : {path, folder.string()}) {
    int code = 0;
    const std::string output = RunAndCapture({target, "300", "/P"}, &code);
    EXPECT_NE(output.find(path + " ... FEHLER ! 300 dpi kann nicht eingetragen werden\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("kontrolliert"), std::string::npos) << output;
    EXPECT_EQ(code, kExitNotInOrder);
    EXPECT_EQ(test::ReadBytes(path), mixed);
    EXPECT_EQ(test::ReadBytes(backup), photo);
  }
}

}  // namespace
}  // namespace densitor
