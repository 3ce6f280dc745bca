// Bounded texts and the line readers.

#include "fileops/text_files.h"

#include <algorithm>
#include <cstring>

#include "datetime/date_time.h"
#include "fileutil/reconnect_retry.h"
#include "platform/files.h"

namespace densitor {

namespace {

// Converts the 26 letters starting at from, by their distance from it: 'c' is 2 after 'a' and
// becomes 'C', 2 after 'A'. Other bytes, accented letters included, stay as they are. The work is
// done on a copy, so the callers may pass one string as both source and target.
std::string Converted(const std::string& src, char from, char to) {
  std::string result = src;
  for (char& c : result) {
    if (c >= from && c <= static_cast<char>(from + 25)) c = static_cast<char>(c - from + to);
  }
  return result;
}

// Length of dst inside its capacity: the whole capacity when no terminator lies inside it.
std::size_t BoundedLength(const char* dst, std::size_t capacity) {
  const void* end = std::memchr(dst, 0, capacity);
  return end == nullptr ? capacity : static_cast<std::size_t>(static_cast<const char*>(end) - dst);
}

// Which side of the first semicolon is delivered; the semicolon itself belongs to neither side.
enum class LinePart { Whole, BeforeSemicolon, AfterSemicolon };

// Reads one whole line, without its line feed (and a carriage return before it). False when the
// stream had nothing more to give.
bool ReadWholeLine(std::FILE* stream, std::string& line) {
  line.clear();
  int c = std::getc(stream);
  // Only an end met before the first character counts as nothing left: an empty line gives true
  // with empty text, and so does a last line without a line feed give true with its text.
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    line += static_cast<char>(c);
    c = std::getc(stream);
  }
  // A carriage return is dropped only before a line feed; one at the very end of the file stays in
  // the line.
  if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

int ReadLinePart(std::FILE* stream, char* out, int32_t maxLength, LinePart part) {
  if (out == nullptr || maxLength < 1) return 1;
  // Emptied before the stream is checked, so the failures below leave out as an empty text.
  out[0] = '\0';
  if (stream == nullptr || !platform::IsRegularFileStream(stream)) return 1;
  std::string line;
  if (!ReadWholeLine(stream, line)) return 1;
  // One place is kept for the terminating zero: maxLength 10 allows 9 characters, 5000 allows
  // 2999. The cut comes before the semicolon search, so a semicolon beyond the limit is not seen.
  const std::size_t limit = static_cast<std::size_t>(std::min(maxLength, kLineBufferBytes)) - 1;
  if (line.size() > limit) line.resize(limit);
  const std::size_t semicolon = line.find(';');
  if (part == LinePart::BeforeSemicolon && semicolon != std::string::npos) {
    line.resize(semicolon);
  } else if (part == LinePart::AfterSemicolon) {
    // A semicolon at the very end is no special case: substr at the text's length gives an empty
    // string.
    line = semicolon == std::string::npos ? std::string() : line.substr(semicolon + 1);
  }
  std::memcpy(out, line.c_str(), line.size() + 1);
  return 0;
}

}  // namespace

int CopyUpperCase(std::string& dst, const std::string& src) {
  dst = Converted(src, 'a', 'A');
  return 0;
}

int CopyLowerCase(std::string& dst, const std::string& src) {
  dst = Converted(src, 'A', 'a');
  return 0;
}

// Builds the result apart from src, so dst may be the same string. The longer breaks are tested
// before the single characters, which is why CR LF gives one blank and not two: "a", CR, LF, "b"
// becomes "a b". A tab without a line feed after it is kept.
int FlattenLineBreaks(std::string& dst, const std::string& src) {
  std::string result;
  result.reserve(src.size());
  for (std::size_t i = 0; i < src.size();) {
    const char c = src[i];
    const char next = i + 1 < src.size() ? src[i + 1] : '\0';
    if (src.compare(i, 4, "<br>") == 0) {
      result += ' ';
      i += 4;
    } else if ((c == '\r' || c == '\t') && next == '\n') {
      result += ' ';
      i += 2;
    } else if (c == '\r' || c == '\n') {
      result += ' ';
      i += 1;
    } else {
      result += c;
      i += 1;
    }
  }
  if (!result.empty() && result.back() == ' ') result.pop_back();
  dst = std::move(result);
  return 0;
}

int CopyBounded(char* dst, int32_t capacity, const char* src) {
  if (dst == nullptr || capacity < 1) return 1;
  if (src == nullptr) src = "";
  const std::size_t room = static_cast<std::size_t>(capacity) - 1;
  // Looks at no more than capacity bytes of src, which is enough to tell a fit from a cut. With
  // capacity 4, "abc" has length 3 and returns 0; "abcd" has length 4, above the room of 3, so
  // "abc" is stored and 1 returned.
  const std::size_t length = BoundedLength(src, room + 1);
  const std::size_t taken = std::min(length, room);
  // memmove allows src and dst to overlap.
  std::memmove(dst, src, taken);
  dst[taken] = '\0';
  return length > room ? 1 : 0;
}

int AppendBounded(char* dst, int32_t capacity, const char* src) {
  if (dst == nullptr || capacity < 1) return 1;
  if (src == nullptr) src = "";
  const std::size_t room = static_cast<std::size_t>(capacity) - 1;
  const std::size_t have = BoundedLength(dst, static_cast<std::size_t>(capacity));
  // Holds only when no terminator was found; one is then forced into the last byte, so dst is a
  // proper text afterwards.
  if (have > room) {
    dst[room] = '\0';
    return 1;
  }
  // The new text starts on the old terminator: with capacity 8 and "abc" in dst, 5 bytes are left,
  // for 4 characters and the zero.
  return CopyBounded(dst + have, static_cast<int32_t>(capacity - static_cast<int32_t>(have)), src);
}

int ReadLine(std::FILE* stream, char* out, int32_t maxLength) {
  return ReadLinePart(stream, out, maxLength, LinePart::Whole);
}

int ReadLineBeforeSemicolon(std::FILE* stream, char* out, int32_t maxLength) {
  return ReadLinePart(stream, out, maxLength, LinePart::BeforeSemicolon);
}

int ReadLineAfterSemicolon(std::FILE* stream, char* out, int32_t maxLength) {
  return ReadLinePart(stream, out, maxLength, LinePart::AfterSemicolon);
}

bool ReadTextFile(const std::string& path, char* out, int32_t capacity, bool cutAtSemicolon) {
  if (out == nullptr || capacity < 1) return false;
  out[0] = '\0';
  std::FILE* file = nullptr;
  if (!RetryAfterReconnect(path,
                           [&] { return platform::OpenFile(path, "r", file) == Status::Ok; })) {
    return false;
  }
  const std::size_t room = static_cast<std::size_t>(capacity);
  std::size_t length = 0;
  std::string line;
  while (ReadWholeLine(file, line)) {
    line.resize(std::strlen(line.c_str()));  // a zero byte ends the line's text
    // Without a semicolon, find gives the largest size value, so min keeps the whole line.
    if (cutAtSemicolon) line.resize(std::min(line.size(), line.find(';')));
    // Counts the joining line feed and the terminator: with capacity 8 and "abc" held, "def" fits
    // exactly (3 + 1 + 3 + 1), while "defg" is passed over and reading goes on.
    if (length + line.size() + 1 >= room) continue;
    if (length > 0) out[length++] = '\n';
    std::memcpy(out + length, line.data(), line.size());
    length += line.size();
    // Terminated after each line taken, so out is a complete text whenever the loop ends.
    out[length] = '\0';
  }
  std::fclose(file);
  return true;
}

int WriteTestOutput(const std::string& text) {
  // A name without a drive letter: there is no network drive to reconnect.
  std::FILE* file = nullptr;
  // A failure to open also returns 0, so callers cannot tell whether the line was written.
  if (platform::OpenFile("testoutput.txt", "a", file) != Status::Ok) return 0;
  DateTimeValue now;
  Now(now);
  std::fprintf(file, "%s : %s\n", DateTimeText(now).c_str(), text.c_str());
  std::fclose(file);
  return 0;
}

}  // namespace densitor
