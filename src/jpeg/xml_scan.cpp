/*
 * Reads XML piece by piece by moving one position, which all the readers share, over text the
 * scanner does not own; returned names and data are views into that text, so it has to outlive
 * them. AttributeValue and CharData hand each '&' to Reference and each other character to
 * AppendText, while CData takes its text without resolving references. Facts are only ever lowered
 * from true to false, so one TextFacts can gather over several pieces. After a false result the
 * position may stand in the middle of a piece.
 */
#include "jpeg/xml_scan.h"

#include <algorithm>
#include <cstdint>

#include "platform/utf16.h"

namespace densitor::jpeg::xml {

namespace {

bool IsControl(char c) {
  // The cast matters where char is signed: a byte from 0x80 on would be negative there and count
  // as a control byte.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Whether a character reference may stand for this code point (the characters XML allows).
bool IsXmlCharacter(uint32_t code) {
  // Surrogates (0xD800 to 0xDFFF), 0xFFFE and 0xFFFF fall between the ranges. 0 is outside them
  // too, so the failure value of CodePoint is refused here without a check of its own.
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The code point of the digits of a character reference, or 0 (no character) when they are
// none, not digits of the base, or beyond the largest code point.
uint32_t CodePoint(std::string_view digits, uint32_t base) {
  if (digits.empty()) return 0;
  uint32_t code = 0;
  for (char c : digits) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return 0;
    }
    code = code * base + digit;
    // Checked after every digit, so `code` cannot wrap however many digits follow: the largest
    // value before the check is 0x10FFFF * 16 + 15, well within 32 bits. Leading zeros do no harm.
    if (code > 0x10FFFF) return 0;
  }
  return code;
}

// The character of a predefined entity, or '\0' for any other name.
char PredefinedEntity(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return '\0';
}

// Appends one character of text, with the line ends normalized: a carriage return (alone or
// before a line feed) becomes one line feed; in an attribute value every whitespace character
// then becomes a blank.
void AppendText(std::string_view text, std::size_t i, bool attribute, std::string& out) {
  char c = text[i];
  // The look back is at the raw text: "a\r\nb" gives one line end, or one blank in an attribute.
  // Characters from references never come through here, so "&#10;" in an attribute stays a line
  // feed.
  if (c == '\n' && i > 0 && text[i - 1] == '\r') return;  // already given by the '\r'
  if (c == '\r') c = '\n';
  if (attribute && IsSpace(c)) c = ' ';
  out.push_back(c);
}

}  // namespace

// True for empty text as well.
bool IsWhitespace(std::string_view text) { return std::all_of(text.begin(), text.end(), IsSpace); }

bool SplitQName(std::string_view name, std::string_view& prefix, std::string_view& local) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    prefix = {};
    local = name;
    return !name.empty();
  }
  prefix = name.substr(0, colon);
  local = name.substr(colon + 1);
  // The split is at the first colon, so a second one ends up in `local`: "a:b:c" gives "a" and
  // "b:c" and is refused here. Both outputs are set even when the result is false.
  return !prefix.empty() && !local.empty() && local.find(':') == std::string_view::npos;
}

bool Scanner::LooksAt(std::string_view prefix) const {
  // Advance does not check its count, so the position may lie beyond the end, where substr would
  // throw; the clamp makes that an empty rest instead.
  return text_.substr(std::min(position_, text_.size())).starts_with(prefix);
}

bool Scanner::SkipSpace() {
  const std::size_t start = position_;
  while (!AtEnd() && IsSpace(text_[position_])) ++position_;
  return position_ > start;
}

std::string_view Scanner::Name() {
  if (AtEnd() || !IsNameStart(text_[position_])) return {};
  const std::size_t start = position_;
  while (!AtEnd() && IsNameChar(text_[position_])) ++position_;
  return text_.substr(start, position_ - start);
}

// Needs position_ <= end <= the text's size; callers therefore move the position behind the
// opening markup first.
bool Scanner::CharactersAllowed(std::size_t end) const {
  return std::none_of(text_.begin() + static_cast<std::ptrdiff_t>(position_),
                      text_.begin() + static_cast<std::ptrdiff_t>(end), IsControl);
}

bool Scanner::Reference(std::string* decoded, TextFacts& facts) {
  const std::size_t semicolon = text_.find(';', position_ + 1);
  if (semicolon == std::string_view::npos) return false;
  const std::string_view body = text_.substr(position_ + 1, semicolon - position_ - 1);
  // Lowered before the body is checked, so the facts mean something only when the call succeeds.
  facts.plain = false;
  if (body.starts_with('#')) {
    // Only a small 'x' marks hexadecimal: "&#x41;" is 4 * 16 + 1 = 65, 'A', while "&#X41;" is read
    // as decimal and refused at its 'X'.
    const bool hex = body.starts_with("#x");
    const uint32_t code = CodePoint(body.substr(hex ? 2 : 1), hex ? 16 : 10);
    if (!IsXmlCharacter(code)) return false;
    // A whitespace character written as a reference still counts as whitespace, so "&#32;" leaves
    // whitespaceOnly as it was.
    if (code != 0x20 && code != 0x9 && code != 0xA && code != 0xD) facts.whitespaceOnly = false;
    if (decoded != nullptr) platform::AppendUtf8(*decoded, code);
  } else {
    const char c = PredefinedEntity(body);
    if (c == '\0') return false;  // no entity is declared in a packet
    facts.whitespaceOnly = false;
    if (decoded != nullptr) decoded->push_back(c);
  }
  position_ = semicolon + 1;
  return true;
}

bool Scanner::AttributeValue(std::size_t& at, std::size_t& length, std::string* decoded,
                             TextFacts& facts) {
  const char quote = Peek();
  if (quote != '"' && quote != '\'') return false;
  ++position_;
  at = position_;
  // The value ends at the next quote of the kind that opened it; the other kind may stand inside,
  // as in "it's".
  const std::size_t end = text_.find(quote, position_);
  if (end == std::string_view::npos) return false;
  while (position_ < end) {
    const char c = text_[position_];
    if (c == '<' || IsControl(c)) return false;
    if (c == '&') {
      // Reference looks for its ';' in the whole text, not just in the value, hence the check that
      // it did not run past the closing quote.
      if (!Reference(decoded, facts) || position_ > end) return false;
      continue;
    }
    if (!IsSpace(c)) facts.whitespaceOnly = false;
    if (decoded != nullptr) AppendText(text_, position_, true, *decoded);
    ++position_;
  }
  // The length is that of the raw value, for finding it in the text: a&amp;b has length 7 though
  // it decodes to 3 characters.
  length = end - at;
  position_ = end + 1;
  return true;
}

bool Scanner::CharData(std::string* decoded, TextFacts& facts) {
  // The '<' is left unread for the caller to decide what begins there. Nothing is cleared in
  // `decoded`, so text split by a comment can be gathered over several calls.
  while (!AtEnd() && text_[position_] != '<') {
    const char c = text_[position_];
    if (IsControl(c) || LooksAt("]]>")) return false;
    if (c == '&') {
      if (!Reference(decoded, facts)) return false;
      continue;
    }
    if (!IsSpace(c)) facts.whitespaceOnly = false;
    if (decoded != nullptr) AppendText(text_, position_, false, *decoded);
    ++position_;
  }
  return true;
}

bool Scanner::CData(std::string* decoded, TextFacts& facts) {
  constexpr std::string_view kOpen = "<![CDATA[";
  const std::size_t start = position_ + kOpen.size();
  const std::size_t end = text_.find("]]>", start);
  if (!LooksAt(kOpen) || end == std::string_view::npos) return false;
  position_ = start;
  if (!CharactersAllowed(end)) return false;
  // Lowered even for an empty section. The raw bytes then differ from the decoded text by the
  // markup at least, and an "&amp;" inside stays five characters.
  facts.plain = false;
  for (std::size_t i = start; i < end; ++i) {
    if (!IsSpace(text_[i])) facts.whitespaceOnly = false;
    if (decoded != nullptr) AppendText(text_, i, false, *decoded);
  }
  position_ = end + 3;
  return true;
}

bool Scanner::Comment() {
  if (!LooksAt("<!--")) return false;
  // "--" may only stand in the closing "-->", and not right after another '-'.
  const std::size_t dashes = text_.find("--", position_ + 4);
  // The search began behind the opening "<!--", so its dashes cannot serve as the closing ones:
  // "<!-->" is refused and "<!---->" is an empty comment. The first "--" has to be the closing
  // one, so "a--->" fails too.
  if (dashes == std::string_view::npos || dashes + 2 >= text_.size() || text_[dashes + 2] != '>') {
    return false;
  }
  position_ += 4;
  if (!CharactersAllowed(dashes)) return false;
  position_ = dashes + 3;
  return true;
}

bool Scanner::ProcessingInstruction(std::string_view& target, std::string_view& data) {
  if (!LooksAt("<?")) return false;
  position_ += 2;
  target = Name();
  // An XML declaration is not told apart here: "<?xml ...?>" comes back as an instruction with the
  // target "xml".
  if (target.empty() || target.find(':') != std::string_view::npos) return false;
  const std::size_t end = text_.find("?>", position_);
  if (end == std::string_view::npos) return false;
  if (end > position_ && !SkipSpace()) return false;  // the target ends with whitespace or "?>"
  if (!CharactersAllowed(end)) return false;
  // The whitespace behind the target is not part of the data, which is empty for "<?a ?>".
  data = text_.substr(position_, end - position_);
  position_ = end + 2;
  return true;
}

}  // namespace densitor::jpeg::xml
