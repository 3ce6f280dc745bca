// The names of the files the writers make beside a photo for a moment (CreateTempFileBeside), shared
// by both backends: ".densitor-", sixteen random letters and digits, four more that follow from
// those sixteen, and the kind (".tmp" for a temporary file). Nobody types such a name, and a
// name that merely looks like one (".densitor-abc123.tmp", or any name whose last four letters
// do not follow from the others) is no file of ours: the cleanup of what a killed run left
// (RemoveUnlessHeld through jpeg::LookForLeftFiles) takes only names that pass IsTemporaryName.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace densitor::platform {

// The random part of such a name has this many characters, the part that follows from it this many.
constexpr std::size_t kTemporaryRandomLetters = 16;
constexpr std::size_t kTemporaryCheckLetters = 4;

// The name (without a folder) made from two halves of random bits (about 41 bits of each count)
// and the kind `suffix` (".tmp", ".old").
std::string TemporaryName(uint64_t randomLow, uint64_t randomHigh, std::string_view suffix);
// Fresh random bits for TemporaryName: the system's random source where it gives one, mixed with
// a counter of this process, so two calls never give the same bits.
void FreshRandomBits(uint64_t& low, uint64_t& high);
// Whether `name` is one TemporaryName made with the suffix ".tmp", exactly.
bool IsTemporaryName(std::string_view name);

}  // namespace densitor::platform
