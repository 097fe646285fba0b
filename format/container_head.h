#pragma once
// The "!HZL" container's head: the bytes "!HZL" (read as the little-endian
// value 0x4C5A4821), then the expanded size as a signed little-endian 32-bit
// value (0 or negative: an empty file). The LZH stream follows; there is no
// trailer and no checksum. Everyone who reads or writes a head goes through
// here, so the layout is written once.

#include <cstddef>
#include <cstdint>

constexpr uint32_t LzhSignature = 0x4C5A4821;  // "!HZL"
constexpr int ContainerHeadSize = 8;
// The largest size a head can declare.
constexpr int32_t MaxDeclaredSize = 0x7FFFFFFF;

inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// What a head says. An empty file declares 0 or a negative size; both mean
// no output byte.
struct ContainerHead {
  int32_t declaredSize = 0;
  // The number of bytes the stream expands to: the declared size, or 0.
  uint32_t ExpandedSize() const { return declaredSize > 0 ? static_cast<uint32_t>(declaredSize) : 0; }
};

// Whether the first `available` bytes at `bytes` begin with the signature
// (false when fewer than four are there).
inline bool HasContainerSignature(const uint8_t* bytes, size_t available) {
  return available >= 4 && LoadLE32(bytes) == LzhSignature;
}

// Reads a head from the first `available` bytes at `bytes`. False when they
// are fewer than ContainerHeadSize or the signature is not there.
inline bool ParseContainerHead(const uint8_t* bytes, size_t available, ContainerHead& head) {
  if (available < static_cast<size_t>(ContainerHeadSize) || !HasContainerSignature(bytes, available)) return false;
  head.declaredSize = static_cast<int32_t>(LoadLE32(bytes + 4));
  return true;
}

// Writes the head of a file that expands to `declaredSize` bytes into the
// ContainerHeadSize bytes at `out`.
inline void StoreContainerHead(uint8_t* out, int32_t declaredSize) {
  StoreLE32(out, LzhSignature);
  StoreLE32(out + 4, static_cast<uint32_t>(declaredSize));
}
