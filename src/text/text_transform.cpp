#include "text/text_transform.h"

namespace densitor {

namespace {

struct GermanLetter {
  unsigned char latin1;
  unsigned char utf8Second;  // the byte after C3
};

constexpr GermanLetter kGermanLetters[] = {
    {0xC4, 0x84}, {0xD6, 0x96}, {0xDC, 0x9C}, {0xE4, 0xA4},
    {0xF6, 0xB6}, {0xFC, 0xBC}, {0xDF, 0x9F},
};
constexpr unsigned char kUtf8Lead = 0xC3;

// The Latin-1 byte for the UTF-8 second byte, or 0 when it is none of the German letters.
unsigned char Latin1ForUtf8Second(unsigned char second) {
  for (const GermanLetter& letter : kGermanLetters) {
    if (letter.utf8Second == second) return letter.latin1;
  }
  return 0;
}

// The UTF-8 second byte for the Latin-1 byte, or 0 when it is none of the German letters.
unsigned char Utf8SecondForLatin1(unsigned char latin1) {
  for (const GermanLetter& letter : kGermanLetters) {
    if (letter.latin1 == latin1) return letter.utf8Second;
  }
  return 0;
}

}  // namespace

std::string& Utf8UmlautsToLatin1(std::string& text) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == kUtf8Lead && i + 1 < text.size()) {
      const unsigned char latin1 = Latin1ForUtf8Second(static_cast<unsigned char>(text[i + 1]));
      if (latin1 != 0) {
        text[out++] = static_cast<char>(latin1);
        ++i;
        continue;
      }
    }
    text[out++] = text[i];
  }
  text.resize(out);
  return text;
}

std::string& Latin1UmlautsToUtf8(std::string& text) {
  std::string result;
  result.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    const unsigned char second = Utf8SecondForLatin1(static_cast<unsigned char>(c));
    if (second != 0) {
      result.push_back(static_cast<char>(kUtf8Lead));
      result.push_back(static_cast<char>(second));
    } else {
      result.push_back(c);
    }
  }
  text = std::move(result);
  return text;
}

std::string TransliterateUmlauts(std::string_view text) {
  std::string result;
  result.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    switch (static_cast<unsigned char>(c)) {
      case 0xE4: result += "ae"; break;
      case 0xC4: result += "Ae"; break;
      case 0xF6: result += "oe"; break;
      case 0xD6: result += "Oe"; break;
      case 0xFC: result += "ue"; break;
      case 0xDC: result += "Ue"; break;
      default: result.push_back(c); break;
    }
  }
  return result;
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  if (find.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t hit = text.find(find, pos);
    if (hit == std::string_view::npos) {
      result.append(text.substr(pos));
      break;
    }
    result.append(text.substr(pos, hit - pos));
    result.append(replacement);
    pos = hit + find.size();
  }
  return result;
}

namespace {

std::string Wrap(std::string_view text, std::string_view lineBreak, uint32_t width) {
  if (text.size() <= width) return std::string(text);
  std::string result;
  result.reserve(text.size() + text.size() / 8);
  std::size_t lineLength = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    result.push_back(text[i]);
    ++lineLength;
    if (text[i] != ' ') continue;
    // The next word runs from after this blank up to and including the next blank.
    const std::size_t nextBlank = text.find(' ', i + 1);
    const std::size_t wordEnd = nextBlank == std::string_view::npos ? text.size() : nextBlank + 1;
    const std::size_t wordLength = wordEnd - (i + 1);
    if (lineLength + wordLength > width) {
      result.append(lineBreak);
      lineLength = 0;
    }
  }
  return result;
}

}  // namespace

std::string WrapTextWith(std::string_view text, char breakChar, uint32_t width) {
  return Wrap(text, std::string_view(&breakChar, 1), width);
}

std::string WrapText(std::string_view text, bool html, uint32_t width) {
  return Wrap(text, html ? std::string_view("<br>") : std::string_view("\n"), width);
}

}  // namespace densitor
