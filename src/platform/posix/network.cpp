// POSIX backend of network.h. Only POSIX code belongs here.

#include "platform/network.h"

namespace densitor::platform {

// POSIX has no lettered drives and no remembered connections: every letter is "not connected",
// and no connection can be made.
namespace {
Status NoConnection(const std::string&, std::string&) { return Status::NotConnected; }
Status NoNetwork(const std::string&, const std::string&) { return Status::Unsupported; }
const NetworkService kSystemNetwork = {&NoConnection, &NoNetwork};
}  // namespace

const NetworkService& SystemNetworkService() { return kSystemNetwork; }

}  // namespace densitor::platform
