/*
 * Converts text between UTF-8 and UTF-16, strictly in one direction and leniently in the other.
 * Utf8ToUtf16 rejects any malformed input with std::invalid_argument, naming the whole text.
 * Utf16ToUtf8 replaces unpaired surrogates with U+FFFD and never throws.
 */
#include "utf16.h"

#include <stdexcept>

namespace pe {
namespace {

[[noreturn]] void Malformed(const std::string& text) {
  throw std::invalid_argument("not valid UTF-8: \"" + text + "\"");
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    uint32_t code = 0;
    size_t length = 0;
    uint32_t least = 0;  // the smallest value this length may carry
    // The lead byte's high bits give the sequence length and its low bits the first payload bits;
    // a continuation byte, or a byte from 0xF8 up, is refused as a lead.
    if (lead < 0x80) {
      code = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1Fu;
      length = 2;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0Fu;
      length = 3;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07u;
      length = 4;
      least = 0x10000;
    } else {
      Malformed(text);
    }
    // This is checked before the continuation bytes are read, so a sequence cut off at the end of
    // the text is refused rather than read past.
    if (text.size() - i < length) Malformed(text);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) Malformed(text);
      code = (code << 6) | (next & 0x3Fu);
    }
    // least refuses overlong forms: C0 80 decodes to 0, which is below 0x80, the minimum for two
    // bytes.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) Malformed(text);
    // Above U+FFFF a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600, which gives D83D
    // and DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    // A high surrogate joins the next unit only when that unit is a low surrogate; any other
    // surrogate becomes U+FFFD, which is written as three bytes.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace pe
