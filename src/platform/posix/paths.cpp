// POSIX backend of paths.h. Only POSIX code belongs here.

#include "platform/paths.h"

#include <climits>

namespace densitor::platform {

const char kPathSeparator = '/';

std::size_t MaxPathLength() { return PATH_MAX - 1; }

}  // namespace densitor::platform
