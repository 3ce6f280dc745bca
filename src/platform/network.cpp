// The network service in use, for both backends: the platform's own, or a stand-in set by a test.

#include "platform/network.h"

namespace densitor::platform {

namespace {
const NetworkService* g_network = nullptr;
}  // namespace

const NetworkService& Network() { return g_network != nullptr ? *g_network : SystemNetworkService(); }

void SetNetworkService(const NetworkService* service) { g_network = service; }

}  // namespace densitor::platform
