#include "fileutil/platform/name_pattern.h"

namespace densitor::platform {

bool HasWildcards(std::string_view text) { return text.find_first_of("*?") != text.npos; }

namespace {
// Glob match of '*' and '?', iterative with one backtrack point.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t starPattern = pattern.npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = ++p;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starPattern != pattern.npos) {
      p = starPattern;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
}  // namespace

bool MatchesNamePattern(std::string_view foldedPattern, std::string_view foldedName) {
  if (foldedPattern == "*" || foldedPattern == "*.*") return true;
  if (foldedPattern == "*.") {
    if (foldedName == "." || foldedName == "..") return true;
    return foldedName.find('.') == foldedName.npos;
  }
  return GlobMatch(foldedPattern, foldedName);
}

}  // namespace densitor::platform
