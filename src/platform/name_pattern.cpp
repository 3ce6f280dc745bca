/*
 * Matches names against search patterns through one template that serves both narrow and wide
 * text. The public overloads forward to MatchesPattern, which settles the special whole patterns
 * first and leaves the rest to GlobMatch. Nothing here folds case or allocates.
 */
#include "platform/name_pattern.h"

namespace densitor::platform {

bool HasWildcards(std::string_view text) { return text.find_first_of("*?") != text.npos; }

namespace {
// Glob match of '*' and '?', iterative with one backtrack point.
template <typename Char>
bool GlobMatch(std::basic_string_view<Char> pattern, std::basic_string_view<Char> name) {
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
      // Lets the last '*' swallow one more character and retries behind it: "*ab" on "aab" fails
      // at the second 'a', restarts at n = 1 and matches.
      p = starPattern;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

template <typename Char>
bool MatchesPattern(std::basic_string_view<Char> pattern, std::basic_string_view<Char> name) {
  const auto is = [](std::basic_string_view<Char> text, const char* ascii) {
    std::size_t k = 0;
    for (; ascii[k] != '\0'; ++k) {
      if (k >= text.size() || text[k] != static_cast<Char>(ascii[k])) return false;
    }
    // Rejects longer texts, so "*.*" is not taken for "*.".
    return k == text.size();
  };
  // Must precede GlobMatch, which would demand a literal dot and refuse "README" for "*.*".
  if (is(pattern, "*") || is(pattern, "*.*")) return true;
  if (is(pattern, "*.")) {
    if (is(name, ".") || is(name, "..")) return true;
    return name.find(static_cast<Char>('.')) == name.npos;
  }
  return GlobMatch(pattern, name);
}
}  // namespace

bool MatchesNamePattern(std::string_view foldedPattern, std::string_view foldedName) {
  return MatchesPattern(foldedPattern, foldedName);
}

bool MatchesNamePattern(std::wstring_view foldedPattern, std::wstring_view foldedName) {
  return MatchesPattern(foldedPattern, foldedName);
}

}  // namespace densitor::platform
