// The command line readers over any bytes:
// - ParseResolution reads what the C run-time's decimal conversion reads, held to 32 bits, so
//   that only a text whose number lies in 48..2880 passes the range check;
// - ParseRunSettings reads nothing past argc nor past the end of an argument (each lives in a
//   block of its own size, so the address sanitizer sees any such read); its mode is one of the
//   run's modes; /S, /X and /P, also written with '-', count from argument 3 on by their first two
//   characters in either case, and the first other argument written with '/' or '-' is the
//   unknown switch, which leaves argument 1 unclassified;
// - argument 1 names an existing folder only when it is no empty text and has no wildcards, and
//   is classified as ClassifyTarget says for what it names; ClassifyTarget takes an existing
//   folder as it stands, and otherwise one file exactly when the extension is jpg in any case (or
//   jpeg, jpe or jfif for an existing file) and the name is neither empty nor "*", and else the
//   folder before its last separator when it has an extension, else itself;
// - the path texts split at the last '\\' or '/' and the last dot after it, and put back together
//   give the path;
// - the name pattern of argument 1 (its last component, which the probe of one file matches as a
//   pattern) matches a name exactly as a plain reading of '*' and '?' says, "*" and "*.*" every
//   name and "*." the names without a dot (and "." and ".."), over 8-bit and wide characters alike;
// - ParseWorkerCount gives 1..kMaxWorkers for a whole number in that range with blanks and tabs
//   around it, and the default for anything else.

#include "driver/fuzz/command_line_fuzz.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "driver/files_in_flight.h"
#include "fileutil/paths.h"
#include "platform/name_pattern.h"
#include "support/fuzz_check.h"

namespace densitor::test {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void CheckPathTexts(const std::string& path) {
  std::string directory;
  std::string name;
  std::string extension;
  SplitPath(path, directory, name, extension);
  const std::size_t separator = path.find_last_of("\\/");
  const std::string last = separator == std::string::npos ? path : path.substr(separator + 1);
  Require(directory == (separator == std::string::npos ? "" : path.substr(0, separator)));
  Require(last == (last.find('.') == std::string::npos ? name : name + "." + extension));
  Require(extension.find('.') == std::string::npos);
  Require(name.find_first_of("\\/") == std::string::npos);
  Require(GetDirectoryPart(path) == directory && GetNameWithoutExtension(path) == name &&
          GetExtension(path) == extension);
  const char letter = GetDriveLetter(path);
  Require(path.size() >= 2 && path[1] == ':' ? letter == Upper(path[0]) : letter == 0);
}

void CheckRunSettings(const std::vector<std::string_view>& arguments) {
  // Each argument in a block of exactly its size, and argv exactly argc pointers long.
  const int argc = static_cast<int>(arguments.size()) + 1;
  std::vector<std::unique_ptr<char[]>> blocks;
  const std::unique_ptr<char*[]> argv(new char*[static_cast<std::size_t>(argc)]);
  const std::string_view program = "densitor";
  for (int i = 0; i < argc; ++i) {
    const std::string_view text = i == 0 ? program : arguments[static_cast<std::size_t>(i - 1)];
    blocks.emplace_back(new char[text.size() + 1]);
    std::memcpy(blocks.back().get(), text.data(), text.size());
    blocks.back()[text.size()] = '\0';
    argv[static_cast<std::size_t>(i)] = blocks.back().get();
  }

  const RunSettings settings = ParseRunSettings(argc, argv.get());
  Require(settings.mode == RunMode::Correct || settings.mode == RunMode::CheckOnly);
  Require(settings.wantedDpi == Atoi32(arguments[1]));
  bool subfolders = false;
  bool prompt = true;
  bool checkOnly = false;
  bool allFormats = false;
  bool unknown = false;
  std::string_view firstUnknown;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument.empty() || (argument[0] != '/' && argument[0] != '-')) continue;
    const char second = argument.size() >= 2 ? Upper(argument[1]) : '\0';
    if (second == 'S') {
      subfolders = true;
    } else if (second == 'X') {
      prompt = false;
    } else if (second == 'P') {
      checkOnly = true;
    } else if (second == 'A') {
      allFormats = true;
    } else if (!unknown) {
      unknown = true;
      firstUnknown = argument;
    }
  }
  Require(settings.withSubfolders == subfolders);
  Require(settings.finalPrompt == prompt);
  Require((settings.mode == RunMode::CheckOnly) == checkOnly);
  Require(settings.allFormats == allFormats);
  Require(settings.unknownSwitch == firstUnknown);
  // An unknown switch stops the run before argument 1 is looked at.
  if (unknown) {
    Require(settings.targetPath.empty() && !settings.singleFile);
    return;
  }

  const std::string target(arguments[0]);
  CheckPathTexts(target);
  const NamedItem named = LookUpNamedItem(target);
  Require(named == NamedItem::Nothing || (!target.empty() && !platform::HasWildcards(target)));
  RunSettings expected;
  expected.allFormats = allFormats;  // /A adds the extensions a named file may have
  ClassifyTarget(target, named, expected);
  Require(settings.singleFile == expected.singleFile && settings.targetPath == expected.targetPath);
}

// The classification by the text of argument 1 and what it names, for each of the three answers.
void CheckClassification(const std::string& target) {
  const std::string extension = Lower(GetExtension(target));
  const std::string name = GetNameWithoutExtension(target);
  for (const NamedItem named : {NamedItem::Nothing, NamedItem::Folder, NamedItem::File}) {
    RunSettings settings;
    ClassifyTarget(target, named, settings);
    if (named == NamedItem::Folder) {
      Require(!settings.singleFile && settings.targetPath == target);
      continue;
    }
    const bool photo = extension == "jpg" ||
                       (named == NamedItem::File &&
                        (extension == "jpeg" || extension == "jpe" || extension == "jfif"));
    const bool oneFile = photo && !name.empty() && name != "*";
    Require(settings.singleFile == oneFile);
    if (oneFile || extension.empty()) {
      Require(settings.targetPath == target);
    } else {
      Require(settings.targetPath == GetDirectoryPart(target));
    }
  }
}

// '*' any run of characters, '?' one, anything else itself: the table of which pattern tails
// match which name tails, filled from the ends.
bool GlobMatches(std::string_view pattern, std::string_view name) {
  const std::size_t columns = name.size() + 1;
  std::vector<char> match((pattern.size() + 1) * columns, 0);
  const auto at = [&](std::size_t p, std::size_t n) -> char& { return match[p * columns + n]; };
  at(pattern.size(), name.size()) = 1;
  for (std::size_t p = pattern.size(); p-- > 0;) {
    for (std::size_t n = name.size() + 1; n-- > 0;) {
      if (pattern[p] == '*') {
        at(p, n) = at(p + 1, n) || (n < name.size() && at(p, n + 1));
      } else {
        at(p, n) = n < name.size() && (pattern[p] == '?' || pattern[p] == name[n]) &&
                   at(p + 1, n + 1);
      }
    }
  }
  return at(0, 0) != 0;
}

bool PatternMatches(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  if (pattern == "*.") return name == "." || name == ".." || name.find('.') == std::string_view::npos;
  return GlobMatches(pattern, name);
}

std::wstring Widened(std::string_view text) {
  std::wstring wide;
  for (const char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

void CheckNamePattern(const std::vector<std::string_view>& arguments) {
  const std::string_view target = arguments[0];
  const std::size_t separator = target.find_last_of("\\/");
  const std::string_view pattern =
      separator == std::string_view::npos ? target : target.substr(separator + 1);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    const bool matches = PatternMatches(pattern, name);
    Require(platform::MatchesNamePattern(pattern, name) == matches);
    Require(platform::MatchesNamePattern(std::wstring_view(Widened(pattern)),
                                         std::wstring_view(Widened(name))) == matches);
  }
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

void CheckWorkerCount(std::string_view text) {
  const std::string copy(text);
  const int workers = ParseWorkerCount(copy.c_str());
  std::string_view t = text;
  while (!t.empty() && IsBlankOrTab(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsBlankOrTab(t.back())) t.remove_suffix(1);
  const bool whole = !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
  const int64_t value = whole ? Atoi64(t) : 0;
  Require(workers == (value >= 1 && value <= kMaxWorkers ? value : kGrowWhenFilesWait));
}

}  // namespace

void FuzzCommandLine(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  currentFuzzInput = input;

  const std::string whole(input);
  const int32_t dpi = ParseResolution(whole);
  Require(dpi == Atoi32(input));

  std::vector<std::string_view> arguments;
  std::size_t start = 0;
  for (std::size_t end; (end = input.find('\0', start)) != std::string_view::npos; start = end + 1) {
    arguments.push_back(input.substr(start, end - start));
  }
  arguments.push_back(input.substr(start));
  if (arguments.size() >= 2) CheckRunSettings(arguments);
  CheckClassification(std::string(arguments[0]));
  CheckNamePattern(arguments);

  CheckWorkerCount(input.substr(0, input.find('\0')));
  Require(ParseWorkerCount(nullptr) == kGrowWhenFilesWait);
}

}  // namespace densitor::test
