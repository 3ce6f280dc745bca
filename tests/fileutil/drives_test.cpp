#include "fileutil/drives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fileops/file_operations.h"
#include "fileutil/file_probes.h"
#include "fileutil/paths.h"
#include "platform/network.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A connection service standing in for remembered network drives, which a test machine cannot
// have. Each letter is free, connected, or remembered but unavailable (its reconnection working or
// failing); every question asked is noted.
enum class Drive { Free, Connected, Remembered, RememberedBroken };

struct FakeNetwork {
  static std::map<char, Drive> drives;
  static std::vector<std::string> asked;
  static std::vector<std::string> connected;
  static void (*onConnect)(char letter);

  static Status GetConnection(const std::string& localName, std::string& remoteName) {
    asked.push_back(localName);
    auto it = drives.find(localName.empty() ? '\0' : localName[0]);
    if (it == drives.end() || it->second == Drive::Free) return Status::NotConnected;
    remoteName = std::string("\\\\server\\share-") + localName[0];
    return it->second == Drive::Connected ? Status::Ok : Status::NotReady;
  }
  static Status AddConnection(const std::string& localName, const std::string& remoteName) {
    connected.push_back(localName + "=" + remoteName);
    auto it = drives.find(localName[0]);
    if (it == drives.end() || it->second != Drive::Remembered) return Status::NotReady;
    it->second = Drive::Connected;
    if (onConnect != nullptr) onConnect(localName[0]);
    return Status::Ok;
  }
};
std::map<char, Drive> FakeNetwork::drives;
std::vector<std::string> FakeNetwork::asked;
std::vector<std::string> FakeNetwork::connected;
void (*FakeNetwork::onConnect)(char) = nullptr;

const platform::NetworkService kFake = {&FakeNetwork::GetConnection, &FakeNetwork::AddConnection};

class FakeNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeNetwork::drives.clear();
    FakeNetwork::asked.clear();
    FakeNetwork::connected.clear();
    FakeNetwork::onConnect = nullptr;
    platform::SetNetworkService(&kFake);
  }
  void TearDown() override { platform::SetNetworkService(nullptr); }
};

std::string Captured(int (*call)(bool), bool verbose) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(call(verbose), 0);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST_F(FakeNetworkTest, ReconnectAllDrivesReportsEachNetworkDriveOnce) {
  FakeNetwork::drives = {{'C', Drive::Remembered},        {'N', Drive::Connected},
                         {'Q', Drive::Remembered},        {'R', Drive::RememberedBroken},
                         {'A', Drive::Remembered}};
  EXPECT_EQ(Captured(&ReconnectAllDrives, true),
            "... Netzlaufwerk N ist bereits geoeffnet\n"
            "... Netzlaufwerk Q geoeffnet\n");
  // A, B and C are never looked at; Q is connected now and C still only remembered.
  for (const std::string& name : FakeNetwork::asked) {
    EXPECT_TRUE(name == std::string(1, name[0]) + ":" && name[0] >= 'D' && name[0] <= 'Z') << name;
  }
  EXPECT_EQ(FakeNetwork::drives['Q'], Drive::Connected);
  EXPECT_EQ(FakeNetwork::drives['C'], Drive::Remembered);
  EXPECT_EQ(FakeNetwork::connected,
            (std::vector<std::string>{"Q:=\\\\server\\share-Q", "R:=\\\\server\\share-R"}));

  // Quiet: the same work, no line.
  FakeNetwork::drives['S'] = Drive::Remembered;
  EXPECT_EQ(Captured(&ReconnectAllDrives, false), "");
  EXPECT_EQ(FakeNetwork::drives['S'], Drive::Connected);
}

TEST(ReconnectAllDrives, PrintsNothingWithoutNetworkDrives) {
  // The platform's own connection service: on POSIX no lettered drives, under Wine only local ones.
  EXPECT_EQ(Captured(&ReconnectAllDrives, true), "");
}

TEST_F(FakeNetworkTest, LocalPathsWithoutLetterAreOpenedWithoutNetworkCalls) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {1, 2});
  std::FILE* stream = OpenFileReconnecting(file, "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fgetc(stream), 1);
  std::fclose(stream);
  EXPECT_EQ(OpenFileReconnecting(dir.File("missing.jpg"), "rb"), nullptr);
  EXPECT_EQ(OpenFileReconnecting(dir.path().string(), "rb"), nullptr);  // folders are no files
  // Only the failed opens ask, and only where the path names a drive (the temporary folder has one
  // on Win32).
  std::vector<std::string> expected;
  if (GetDriveLetter(file) != 0) expected.assign(2, std::string(1, GetDriveLetter(file)) + ":");
  EXPECT_EQ(FakeNetwork::asked, expected);
  // A missing file on a lettered drive asks once, and tries once more.
  EXPECT_EQ(OpenFileReconnecting("Q:missing-densitor-test.jpg", "rb"), nullptr);
  expected.push_back("Q:");
  EXPECT_EQ(FakeNetwork::asked, expected);
}

TEST_F(FakeNetworkTest, FreeDiskSpaceReconnectsFirstAndSaysWhenItFails) {
  FakeNetwork::drives = {{'Q', Drive::Remembered}};
  const double free = GetFreeDiskSpace('Q');
  EXPECT_EQ(FakeNetwork::drives['Q'], Drive::Connected);
#ifdef _WIN32
  (void)free;  // under Wine the letter has no real drive behind the fake connection
  EXPECT_GT(GetFreeDiskSpace('C'), 0.0);
#else
  EXPECT_EQ(free, -1.0);  // no lettered drives here
#endif
  EXPECT_EQ(GetFreeDiskSpace(0), -1.0);
}

#ifndef _WIN32
// A drive that appears when it is reconnected: on POSIX a name such as "Q:photo.jpg" is a name in
// the working folder, which the fake's reconnection creates. Every probe by name must find it on
// its retry.
TEST_F(FakeNetworkTest, ProbesFindWhatTheReconnectionBringsBack) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  FakeNetwork::onConnect = [](char letter) {
    test::WriteBytes(std::string(1, letter) + ":photo.jpg", {1, 2, 3});
    fs::create_directory(std::string(1, letter) + ":folder");
  };
  struct Probe {
    const char* what;
    bool (*run)(char letter);
  };
  const Probe probes[] = {
      {"FileExists", [](char l) { return FileExists(std::string(1, l) + ":photo.jpg"); }},
      {"FileExistsLongPath",
       [](char l) { return FileExistsLongPath(std::string(1, l) + ":photo.jpg"); }},
      {"GetFileLength", [](char l) { return GetFileLength(std::string(1, l) + ":photo.jpg") == 3; }},
      {"FolderExists", [](char l) { return FolderExists(std::string(1, l) + ":folder"); }},
      {"FillFileInfo",
       [](char l) {
         FileInfoRecord record;
         return FillFileInfo(std::string(1, l) + ":photo.jpg", record);
       }},
      {"OpenFileReconnecting",
       [](char l) {
         std::FILE* f = OpenFileReconnecting(std::string(1, l) + ":photo.jpg", "rb");
         if (f != nullptr) std::fclose(f);
         return f != nullptr;
       }},
  };
  char letter = 'D';
  for (const Probe& probe : probes) {
    FakeNetwork::drives[letter] = Drive::Remembered;
    EXPECT_TRUE(probe.run(letter)) << probe.what;
    EXPECT_EQ(FakeNetwork::drives[letter], Drive::Connected) << probe.what;
    ++letter;
  }
  fs::current_path(before);
}
#endif

// The working folder's drive letter, upper-cased; 0 where the working folder names none, which
// on POSIX is always, even in a folder named like a drive (no "/:" for a caller that builds "%c:").
TEST(GetCurrentDriveLetter, LetterOfTheWorkingFoldersDriveElse0) {
  const fs::path before = fs::current_path();
#ifdef _WIN32
  fs::current_path("c:\\");
  EXPECT_EQ(GetCurrentDriveLetter(), 'C');
#else
  TempDir dir;
  fs::create_directory(dir.path() / "c:");
  for (const fs::path& folder : {fs::path("/"), dir.path() / "c:"}) {
    fs::current_path(folder);
    EXPECT_EQ(GetCurrentDriveLetter(), 0) << folder;
  }
#endif
  fs::current_path(before);
}

}  // namespace
}  // namespace densitor
