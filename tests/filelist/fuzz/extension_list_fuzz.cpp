// FileList::ParseExtensionList over any bytes: an empty list and a single comma stand for every
// file ("*"); any other list is cut at its commas, an empty item before or between commas counts
// and a trailing comma adds none, so the items joined by commas (and the trailing comma) give the
// list back whole, blanks and case as they were, at any length and number of items.

#include "filelist/fuzz/extension_list_fuzz.h"

#include <string>
#include <string_view>

#include "filelist/file_list.h"
#include "support/fuzz_check.h"

namespace densitor::test {

void FuzzExtensionList(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  currentFuzzInput = input;

  FileList list;
  list.ParseExtensionList(input);
  Require(list.extensionCount == static_cast<int32_t>(list.extensions.size()));
  if (input.empty() || input == ",") {
    Require(list.extensions.size() == 1 && list.extensions[0] == "*");
    return;
  }
  std::size_t commas = 0;
  for (char c : input) commas += c == ',';
  const bool trailingComma = input.back() == ',';
  Require(list.extensions.size() == commas + (trailingComma ? 0 : 1));
  std::string joined;
  for (std::size_t i = 0; i < list.extensions.size(); ++i) {
    Require(list.extensions[i].find(',') == std::string::npos);
    if (i > 0) joined.push_back(',');
    joined += list.extensions[i];
  }
  if (trailingComma) joined.push_back(',');
  Require(joined == input);
}

}  // namespace densitor::test
