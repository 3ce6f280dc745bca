// The two forms of extension lists over any bytes, at any length and number of items:
// - the file list's comma-separated list (FileList::ParseExtensionList): an empty list and a
//   single comma stand for every file ("*"); any other list is cut at its commas, an empty item
//   before or between commas counts and a trailing comma adds none, so the items joined by commas
//   (and the trailing comma) give the list back whole, blanks and case as they were;
// - the listings' concatenated three-character extensions (SplitExtensionGroups): a list shorter
//   than three characters stands for every file ("*"); any other gives its full groups of three
//   in order and ignores the one or two characters after them.

#include "filelist/fuzz/extension_list_fuzz.h"

#include <string>
#include <vector>

#include "filelist/file_list.h"
#include "fileops/directory_listing.h"
#include "support/fuzz_check.h"

namespace densitor::test {

namespace {

void CheckThreeCharacterGroups(const std::string& input) {
  const std::vector<std::string> groups = SplitExtensionGroups(input);
  if (input.size() < 3) {
    Require(groups.size() == 1 && groups[0] == "*");
    return;
  }
  Require(groups.size() == input.size() / 3);
  std::string joined;
  for (const std::string& group : groups) {
    Require(group.size() == 3);
    joined += group;
  }
  Require(joined == input.substr(0, input.size() / 3 * 3));
}

void CheckCommaSeparatedList(const std::string& input) {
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

}  // namespace

void FuzzExtensionList(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  currentFuzzInput = input;
  CheckCommaSeparatedList(input);
  CheckThreeCharacterGroups(input);
}

}  // namespace densitor::test
