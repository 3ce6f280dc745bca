// Name patterns of the directory search, shared by both backends: '*' any run of characters (also
// none), '?' one character, "*.*" every name, "*." the names without a dot (and "." and "..").
// Case is the caller's business: it passes pattern and name folded the same way.
#pragma once

#include <string_view>

namespace densitor::platform {

bool HasWildcards(std::string_view text);
bool MatchesNamePattern(std::string_view foldedPattern, std::string_view foldedName);
// The same over 16-bit (or wider) characters, '?' standing for one of them.
bool MatchesNamePattern(std::wstring_view foldedPattern, std::wstring_view foldedName);

}  // namespace densitor::platform
