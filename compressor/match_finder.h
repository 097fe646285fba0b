#pragma once
// What the two match finders share: the match they report, the hash of the
// leading bytes of a position, and the comparison that measures a match.
//
// Both work on the input preceded by the window's initial run of spaces
// (`text`), so matches into that run come for free and no match ever reaches
// the window cells the decoder has not written yet: a distance never exceeds
// the position it is measured from.
//
//   hash_chain_finder.h  chains of positions per hash, for the greedy and
//                        lazy parsers, which search some positions only;
//   tree_match_finder.h  a binary tree per hash, for the optimal parser,
//                        which searches every position.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/lzh_format.h"

struct Match {
  int length = 0;    // 0 when nothing of MinMatch bytes or more was found
  int distance = 0;  // 1..RingSize
};

// Most matches one search can report as improving on all nearer ones: one
// per length.
constexpr int kMaxImprovingMatches = MaxMatch - MinMatch + 1;

// The first three or four bytes at `p` as one number, the first one highest.
inline uint32_t LeadingBytes3(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }
inline uint32_t LeadingBytes4(const uint8_t* p) { return LeadingBytes3(p) << 8 | p[3]; }

// A table index of `bits` bits for leading bytes `v`: Knuth's multiplicative
// hash, whose high bits mix every byte.
inline uint32_t MatchHash(uint32_t v, int bits) { return (v * 2654435761u) >> (32 - bits); }

// How many leading bytes of `a` and `b` agree, at most `limit`.
inline int CommonPrefix(const uint8_t* a, const uint8_t* b, int limit) {
  int n = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + __builtin_ctzll(x ^ y) / 8;
    n += 8;
  }
#endif
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}
