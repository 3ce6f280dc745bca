/*
 * Both functions hand their platform call to RetryAfterReconnect as a lambda that may run twice.
 */
#include "fileutil/reconnect_retry.h"
#include "platform/file_status.h"
#include "platform/folders.h"

namespace densitor {

bool SearchWithReconnect(platform::DirectorySearch& search, const std::string& pattern,
                         FindRecord& record) {
  return RetryAfterReconnect(pattern, [&] { return search.First(pattern, record); });
}

Status LookUpWithReconnect(const std::string& path, bool followLink, platform::ItemInfo& info) {
  Status status = Status::NotFound;
  // The result is ignored because true only means "no retry"; status keeps the last attempt's
  // answer, which may be another error.
  RetryAfterReconnect(path, [&] {
    status = platform::LookUpItem(path, followLink, info);
    return status != Status::NotFound && status != Status::NotReady;
  });
  return status;
}

}  // namespace densitor
