/*
 * Reads and writes little-endian integers in byte vectors and rounds values up to an alignment.
 * Read16 and Read32 go through Need, which throws PeError naming the field. Le16, Le32 and Le64
 * take a raw pointer and check nothing, so their callers must already know the bytes are there.
 */
#pragma once
// Little-endian fields of the PE format, read from and written to byte
// vectors. Readers check the range and throw PeError("cut short: <what>").

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe_image.h"

namespace pe {

inline bool FitsIn(size_t offset, size_t length, size_t size) {
  // Offset is tested first, and then length against size - offset, so offset + length is never
  // formed and cannot wrap; for example, offset 10 and length SIZE_MAX in size 20 fails.
  return offset <= size && length <= size - offset;
}

inline void Need(const std::vector<uint8_t>& bytes, size_t offset, size_t length, const char* what) {
  if (!FitsIn(offset, length, bytes.size())) throw PeError(std::string("cut short: ") + what);
}

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

inline uint16_t Read16(const std::vector<uint8_t>& b, size_t offset, const char* what) {
  Need(b, offset, 2, what);
  return Le16(b.data() + offset);
}
inline uint32_t Read32(const std::vector<uint8_t>& b, size_t offset, const char* what) {
  Need(b, offset, 4, what);
  return Le32(b.data() + offset);
}

// Writers into room the caller has made.
inline void Put16(std::vector<uint8_t>& b, size_t offset, uint32_t value) {
  // at() throws std::out_of_range when the last byte lies outside the vector, before any byte is
  // written.
  b.at(offset + 1);
  b[offset] = static_cast<uint8_t>(value);
  b[offset + 1] = static_cast<uint8_t>(value >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t offset, uint32_t value) {
  b.at(offset + 3);
  for (int i = 0; i < 4; ++i) b[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}
// Appenders.
inline void Append16(std::vector<uint8_t>& b, uint32_t value) {
  b.push_back(static_cast<uint8_t>(value));
  b.push_back(static_cast<uint8_t>(value >> 8));
}
inline void Append32(std::vector<uint8_t>& b, uint32_t value) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  // An alignment of 0 leaves the value as it is; otherwise the value rounds up to the next
  // multiple, so 13 with alignment 8 gives 16 and 16 stays 16.
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}
inline size_t AlignUpSize(size_t value, size_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace pe
