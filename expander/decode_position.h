#pragma once
// The match position as both decoding loops read it.

#include "format/lzh_format.h"

// DecodePosition: the upper 6 bits of a match position in their prefix code
// (the first 8 bits say which code and how long), then the lower 6 as they
// are. `Bits` offers Bits8() and Bits(n) as BitReader does.
template <typename Bits>
[[gnu::always_inline]] inline unsigned DecodePosition(Bits& in) {
  const unsigned b = in.Bits8();
  const unsigned high = PosHighTable[b];
  const unsigned n = PosLenTable[b] - 2u;  // bits of the lower 6 not yet read
  const unsigned low = ((b << n) | in.Bits(n)) & 63u;
  return (high << 6) | low;
}
