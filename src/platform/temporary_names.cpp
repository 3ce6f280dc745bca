#include "platform/temporary_names.h"

#include <atomic>
#include <chrono>
#include <random>

namespace densitor::platform {

namespace {

constexpr std::string_view kStart = ".densitor-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyz";

// One step of a 64-bit mixing function: every input bit reaches every output bit.
uint64_t Mix(uint64_t value) {
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

// The letters that follow from the random part: a hash of it with a key of our own, in base 36.
std::string CheckLetters(std::string_view random) {
  uint64_t hash = 0x6465'6E73'6974'6F72ULL;  // the key
  for (const char c : random) hash = Mix(hash ^ static_cast<unsigned char>(c));
  std::string letters(kTemporaryCheckLetters, '0');
  for (char& letter : letters) {
    letter = kLetters[hash % kLetters.size()];
    hash /= kLetters.size();
  }
  return letters;
}

}  // namespace

std::string TemporaryName(uint64_t randomLow, uint64_t randomHigh, std::string_view suffix) {
  std::string random(kTemporaryRandomLetters, '0');
  for (std::size_t i = 0; i < random.size(); ++i) {
    // Eight letters from each half: 36^8 < 2^42, so each half gives its letters unbiased enough.
    uint64_t& bits = i < random.size() / 2 ? randomLow : randomHigh;
    random[i] = kLetters[bits % kLetters.size()];
    bits /= kLetters.size();
  }
  std::string name(kStart);
  name += random;
  name += CheckLetters(random);
  name += suffix;
  return name;
}

void FreshRandomBits(uint64_t& low, uint64_t& high) {
  static std::atomic<uint64_t> counter{0};
  const uint64_t count = ++counter;
  uint64_t system = 0;
  try {
    std::random_device device;
    system = (static_cast<uint64_t>(device()) << 32) ^ device();
    system = Mix(system) ^ ((static_cast<uint64_t>(device()) << 32) ^ device());
  } catch (...) {
    // No random source: the clock and the counter still keep the names of one run apart, and
    // the creation of the file refuses a name that is taken.
  }
  const uint64_t clock =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  low = Mix(system ^ Mix(count));
  high = Mix(system + Mix(clock) + count);
}

bool IsTemporaryName(std::string_view name) {
  constexpr std::size_t kLength = kStart.size() + kTemporaryRandomLetters +
                                  kTemporaryCheckLetters + kTemporarySuffix.size();
  if (name.size() != kLength || !name.starts_with(kStart) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view random = name.substr(kStart.size(), kTemporaryRandomLetters);
  const std::string_view check =
      name.substr(kStart.size() + kTemporaryRandomLetters, kTemporaryCheckLetters);
  if (random.find_first_not_of(kLetters) != random.npos) return false;
  return check == CheckLetters(random);
}

}  // namespace densitor::platform
