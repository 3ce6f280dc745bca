// POSIX backend of the platform layer: network connections of drive letters.
// Only POSIX code belongs here.

#include "fileutil/platform/platform.h"

namespace densitor {
namespace platform {

// POSIX has no lettered drives and no remembered connections: every letter is "not connected".

namespace {
uint32_t NoConnection(const std::string&, std::string&) { return kErrorNotConnected; }
uint32_t NoNetwork(const std::string&, const std::string&) { return kErrorNoNetwork; }
const NetworkService kSystemNetwork = {&NoConnection, &NoNetwork};
const NetworkService* g_network = &kSystemNetwork;
}  // namespace

const NetworkService& Network() { return *g_network; }
void SetNetworkService(const NetworkService* service) {
  g_network = service != nullptr ? service : &kSystemNetwork;
}

}  // namespace platform
}  // namespace densitor
