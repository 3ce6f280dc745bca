// The lexical pieces of XML over a text held in memory: names, references, attribute values,
// character data, comments, CDATA sections and processing instructions, each read from the
// current position and checked as XML requires. Every piece is read in one pass without
// recursion. No tree is built here; the XMP packet reader builds what it needs on top.
//
// Bytes from 0x80 on are taken as name and text characters without checking their encoding: the
// markup that matters here is ASCII, and the text between it is handed on as it stands. Control
// bytes other than tab, line feed and carriage return are refused everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace densitor::jpeg::xml {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsWhitespace(std::string_view text);

// Splits a qualified name at its colon: "p:local" into "p" and "local", "local" into "" and
// "local". False for a name with more than one colon or an empty part.
bool SplitQName(std::string_view name, std::string_view& prefix, std::string_view& local);

// What a piece of content held, for the reader's bookkeeping.
struct TextFacts {
  bool plain = true;           // no reference, CDATA section, comment or processing instruction
  bool whitespaceOnly = true;  // nothing but whitespace (after references are resolved)
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t position() const { return position_; }
  bool AtEnd() const { return position_ >= text_.size(); }
  // The text from the current position on begins with `prefix`.
  bool LooksAt(std::string_view prefix) const;
  char Peek() const { return AtEnd() ? '\0' : text_[position_]; }
  void Advance(std::size_t count) { position_ += count; }

  // Skips whitespace; true when there was any.
  bool SkipSpace();
  // A name (letters, digits, '_', ':', '-', '.', bytes from 0x80 on; no digit, '-' or '.'
  // first), or an empty view when none begins here.
  std::string_view Name();
  // A quoted attribute value, the position standing on its quote: the raw value's place
  // (between the quotes) and, when `decoded` is given, its value with references resolved and
  // whitespace normalized as XML does for attributes.
  bool AttributeValue(std::size_t& at, std::size_t& length, std::string* decoded, TextFacts& facts);
  // Character data up to the next '<' or the end, appended to `decoded` when given (references
  // resolved, line ends normalized).
  bool CharData(std::string* decoded, TextFacts& facts);
  // A CDATA section, the position standing on "<![CDATA[".
  bool CData(std::string* decoded, TextFacts& facts);
  // A comment, the position standing on "<!--".
  bool Comment();
  // A processing instruction, the position standing on "<?": its target and its data.
  bool ProcessingInstruction(std::string_view& target, std::string_view& data);

 private:
  // A reference, the position standing on '&': the character it stands for, appended.
  bool Reference(std::string* decoded, TextFacts& facts);
  // Checks the bytes of [position, end) for control bytes.
  bool CharactersAllowed(std::size_t end) const;

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace densitor::jpeg::xml
