#pragma once
// Case folding of ASCII letters only. File names, resource names and suffixes
// are compared the way Windows compares them for the names we write (all
// ASCII), and never by the C library's locale, which could fold other bytes
// too or differently.

#include <string>

// 'a'..'z' to 'A'..'Z'; every other byte as it is.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// 'A'..'Z' to 'a'..'z'; every other byte as it is.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The whole text with AsciiUpper or AsciiLower applied to each byte.
inline std::string AsciiUpper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}
inline std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}
