#pragma once
// SHA-256 (FIPS 180-4), for the digest mkbootstrap prints of what it wrote,
// so a release engineer can compare it with what reaches the download site.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The digest of bytes given piece by piece (a file too large to hold).
class Sha256 {
 public:
  Sha256();
  void Add(const uint8_t* data, size_t n);
  // As 64 lowercase hex digits, of everything added so far.
  std::string HexDigest() const;

 private:
  std::array<uint32_t, 8> h_;
  std::array<uint8_t, 64> block_{};
  size_t held_ = 0;
  uint64_t total_ = 0;
};

// The digest as 64 lowercase hex digits.
std::string Sha256Hex(const std::vector<uint8_t>& data);
