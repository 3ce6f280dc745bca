// Win32 backend of text.h. Only Win32 code belongs here.

#include "platform/text.h"

#include "platform/win32/win32_internal.h"

#include <climits>
#include <utility>

namespace densitor {
namespace platform {

bool WideToNarrow(std::wstring_view wide, std::string& narrow) {
  narrow.clear();
  if (wide.empty()) return true;
  if (wide.size() > static_cast<std::size_t>(INT_MAX)) return false;
  // No best-fit mapping: a character the code page lacks becomes '?' instead of a look-alike.
  const int length = static_cast<int>(wide.size());
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                  "?", nullptr);
  if (bytes <= 0) return false;
  std::string result(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, result.data(), bytes,
                          "?", nullptr) != bytes) {
    return false;
  }
  narrow = std::move(result);
  return true;
}

}  // namespace platform
}  // namespace densitor
