/*
 * Checks when a drive is reconnected and how the file probes use that, with a fake connection
 * service in place of the system's. The fixture installs the fake before each test and removes it
 * afterwards; tests choose its answers and read back the calls it recorded. ReconnectDrive is
 * tested directly, then through FileExists and GetFileLength, which turn to the service only after
 * finding nothing. On Windows one more test runs without the fake.
 */
#include "fileutil/paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_status.h"
#include "platform/network.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// ----- Network drives --------------------------------------------------------------------------

struct FakeNetwork {
  // The state is static because Get and Add are handed over as plain functions, with no object
  // behind them.
  static inline Status getResult = Status::NotConnected;
  static inline Status addResult = Status::Ok;
  static inline int getCalls = 0;
  static inline int addCalls = 0;
  static inline std::string lastLocal;
  static inline std::string lastRemote;

  static Status Get(const std::string& local, std::string& remote) {
    ++getCalls;
    lastLocal = local;
    // NotReady also supplies the remote name: it stands for a remembered connection that is down,
    // and ReconnectDrive needs the name to pass to Add. With other results `remote` is left as it
    // came.
    if (getResult == Status::Ok || getResult == Status::NotReady) {
      remote = "\\\\Server\\Freigabe";
    }
    return getResult;
  }
  static Status Add(const std::string& local, const std::string& remote) {
    ++addCalls;
    lastLocal = local;
    lastRemote = remote;
    return addResult;
  }
};

class ReconnectTest : public ::testing::Test {
 protected:
  // Static values outlive a test, so each one is reset here; otherwise counts and names would
  // carry over from the test before.
  void SetUp() override {
    FakeNetwork::getResult = Status::NotConnected;
    FakeNetwork::addResult = Status::Ok;
    FakeNetwork::getCalls = 0;
    FakeNetwork::addCalls = 0;
    FakeNetwork::lastLocal.clear();
    FakeNetwork::lastRemote.clear();
    platform::SetNetworkService(&service_);
  }
  // The service is registered by address and lives in the fixture, so it is taken out before the
  // fixture is destroyed.
  void TearDown() override { platform::SetNetworkService(nullptr); }
  platform::NetworkService service_{&FakeNetwork::Get, &FakeNetwork::Add};
};

TEST_F(ReconnectTest, ResultsOfTheConnectionService) {
  struct Case {
    Status getResult;
    Status addResult;
    ReconnectResult expected;
    int addCalls;
  };
  // Add is tried only after NotReady, and its result then decides. In the last two rows Add would
  // succeed, but there is no remembered connection to renew, so it must not be called.
  const Case cases[] = {
      {Status::Ok, Status::Ok, AlreadyConnected, 0},
      {Status::NotReady, Status::Ok, Reconnected, 1},
      {Status::NotReady, Status::Unsupported, NotReconnected, 1},
      {Status::NotConnected, Status::Ok, NotReconnected, 0},
      {Status::NotFound, Status::Ok, NotReconnected, 0},
  };
  for (const Case& c : cases) {
    FakeNetwork::getResult = c.getResult;
    FakeNetwork::addResult = c.addResult;
    FakeNetwork::addCalls = 0;
    EXPECT_EQ(ReconnectDrive('Z'), c.expected) << StatusName(c.getResult) << " " << StatusName(c.addResult);
    // The service gets the letter with a colon and no backslash.
    EXPECT_EQ(FakeNetwork::lastLocal, "Z:");
    EXPECT_EQ(FakeNetwork::addCalls, c.addCalls);
    if (c.addCalls > 0) {
      EXPECT_EQ(FakeNetwork::lastRemote, "\\\\Server\\Freigabe");
    }
  }
  // Letter 0 is answered before the service is asked, so the count has to stay at zero.
  FakeNetwork::getCalls = 0;
  EXPECT_EQ(ReconnectDrive(0), NoDriveLetter);
  EXPECT_EQ(FakeNetwork::getCalls, 0);
}

TEST_F(ReconnectTest, ProbesReconnectOnlyWhenNothingIsFoundOnALetteredPath) {
  TempDir dir;
  std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {1, 2, 3});
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(FakeNetwork::getCalls, 0);
  EXPECT_FALSE(FileExists(dir.File("missing.jpg")));
  EXPECT_EQ(GetFileLength(dir.File("missing.jpg")), 0u);
#ifndef _WIN32
  EXPECT_EQ(FakeNetwork::getCalls, 0);  // a POSIX path has no drive letter
#endif
  // A path with a drive letter is recognised on every platform, so these two probes do reach the
  // service. The second is spelled in lower case, yet the name last passed is "Q:".
  EXPECT_FALSE(FileExists("Q:\\densitor-missing\\a.jpg"));
  EXPECT_EQ(GetFileLength("q:\\densitor-missing\\a.jpg"), 0u);
  EXPECT_EQ(FakeNetwork::lastLocal, "Q:");
}

#ifndef _WIN32
// A folder named "Q:" in the working directory stands in for a network drive that becomes
// reachable only once its connection is made again: the probe finds the file on its retry.
TEST_F(ReconnectTest, ProbeFindsTheFileAfterTheDriveIsReconnected) {
  TempDir dir;
  fs::create_directory(dir.path() / "offline");
  // A missing file has length 0, so 55 bytes tell a found file from a failed probe.
  test::WriteBytes(dir.File("offline/a.jpg"), std::vector<uint8_t>(55, 0));
  std::string saved;
  // "Q:/a.jpg" is a relative path here and resolves against the working directory, which belongs
  // to the whole process and so must be put back.
  GetWorkingDirectory(saved);
  ASSERT_EQ(SetWorkingDirectory(dir.path().string()), 0);

  FakeNetwork::getResult = Status::NotReady;
  platform::NetworkService reconnecting{
      &FakeNetwork::Get, [](const std::string& local, const std::string& remote) -> Status {
        FakeNetwork::Add(local, remote);
        std::error_code ec;
        // The rename plays the part of the drive coming back. It can work only once: a second call
        // would find no "offline" folder and report Unsupported.
        fs::rename("offline", "Q:", ec);
        return ec ? Status::Unsupported : Status::Ok;
      }};
  platform::SetNetworkService(&reconnecting);
  // The first look finds nothing, Get answers NotReady, Add renames the folder, and the second
  // look succeeds.
  bool found = FileExists("Q:/a.jpg");
  uint32_t length = GetFileLength("Q:/a.jpg");
  // Both are restored before the expectations are checked, and `reconnecting` is a local that must
  // not stay registered after the test.
  platform::SetNetworkService(&service_);
  ASSERT_EQ(SetWorkingDirectory(saved), 0);

  EXPECT_TRUE(found);
  EXPECT_EQ(length, 55u);
  EXPECT_EQ(FakeNetwork::addCalls, 1);  // the second probe finds it at once
  EXPECT_EQ(FakeNetwork::lastLocal, "Q:");
  EXPECT_EQ(FakeNetwork::lastRemote, "\\\\Server\\Freigabe");
}
#endif

#ifdef _WIN32
// The system's own connection service (Wine in CI): a local drive has no remembered connection to
// make again, and letter 0 asks the service nothing.
TEST(ReconnectSystemTest, LocalDriveIsNotReconnected) {
  // This test does not use the fixture, so no fake is installed. The letter's case makes no
  // difference to the result.
  EXPECT_EQ(ReconnectDrive('C'), NotReconnected);
  EXPECT_EQ(ReconnectDrive('c'), NotReconnected);
  EXPECT_EQ(ReconnectDrive(0), NoDriveLetter);
  TempDir dir;
  // Takes the letter from a real path, so the temporary folder has to be on a local drive.
  EXPECT_EQ(ReconnectDrive(GetDriveLetter(dir.path().string())), NotReconnected);
}
#endif

}  // namespace
}  // namespace densitor
