// Network connections of drive letters. The connection service is WNetGetConnectionW /
// WNetAddConnection2W on Win32; POSIX has no lettered drives and answers NotConnected. Tests
// replace it through SetNetworkService, since remembered connections cannot be produced on a test
// machine.
#pragma once

#include <string>

#include "base/status.h"

namespace densitor::platform {

struct NetworkService {
  // The remote name of a lettered drive such as "Z:". Ok: a connected network drive. NotReady: a
  // remembered connection that is not available now, whose remote name is given. NotConnected: no
  // network drive under that letter. Anything else: the question could not be answered.
  Status (*getConnection)(const std::string& localName, std::string& remoteName);
  // Connects localName to remoteName and remembers the connection.
  Status (*addConnection)(const std::string& localName, const std::string& remoteName);
};
// The service in use: the one set by SetNetworkService, else the platform's own.
const NetworkService& Network();
// nullptr restores the platform's own service.
void SetNetworkService(const NetworkService* service);
// The platform's own service (each backend's).
const NetworkService& SystemNetworkService();

}  // namespace densitor::platform
