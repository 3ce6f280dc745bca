// A second process for the tests of file_locks.h: it takes the writer lock of a file through a
// name of its own and says through its exit code what it got.
//   lock_holder try <path>: 0 when the lock was taken (and given back), 3 when another holder
//     has it, 1 for any other answer.
//   lock_holder hold <path> <ready> <release>: takes the lock, creates the file <ready>, and holds
//     the lock until the file <release> appears (at most a minute); 0 when all went so, 3 when
//     another holder had the lock, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "base/status.h"
#include "platform/file_locks.h"
#include "platform/file_status.h"

namespace {

using densitor::Status;
namespace platform = densitor::platform;

int ExitCodeOf(Status status) {
  if (status == Status::Ok) return 0;
  std::fprintf(stderr, "lock_holder: %s\n", densitor::StatusName(status));
  return status == Status::InUse ? 3 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  const std::string path = argv[2];
  platform::FileId id;
  Status status = platform::GetFileId(path, id);
  platform::LockedFile lock;
  if (status == Status::Ok) status = lock.Open(path, id, false);
  if (command == "try" || status != Status::Ok) return ExitCodeOf(status);
  if (command != "hold" || argc < 5) return 2;
  if (std::FILE* ready = std::fopen(argv[3], "wb")) {
    std::fclose(ready);
  } else {
    return 1;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::error_code error;
  while (!std::filesystem::exists(argv[4], error)) {
    if (std::chrono::steady_clock::now() > until) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}
