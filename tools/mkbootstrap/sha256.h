#pragma once
// SHA-256 (FIPS 180-4), for the digest mkbootstrap prints of what it wrote,
// so a release engineer can compare it with what reaches the download site.

#include <cstdint>
#include <string>
#include <vector>

// The digest as 64 lowercase hex digits.
std::string Sha256Hex(const std::vector<uint8_t>& data);
