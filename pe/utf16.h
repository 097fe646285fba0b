#pragma once
// UTF-8 <-> UTF-16 for resource names and version strings.

#include <string>

namespace pe {

// Throws std::invalid_argument on malformed UTF-8 (overlong forms, surrogates,
// values above U+10FFFF, cut sequences).
std::u16string Utf8ToUtf16(const std::string& text);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace pe
