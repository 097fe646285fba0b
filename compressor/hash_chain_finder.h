#pragma once
// Finds earlier occurrences of the bytes at a position, within the window the
// decoder keeps, by hash chains: for parsers that search only some positions
// and insert the others (greedy, lazy).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "match_finder.h"
#include "window_positions.h"
#include "text_window.h"

class HashChainFinder : private WindowPositions {
 public:
  // `window` holds the part of the text (the spaces followed by the input)
  // around the positions asked about; `maxChain` bounds the number of
  // earlier positions one search looks at.
  HashChainFinder(const TextWindow& window, int maxChain);

  // Makes position `pos` findable by later searches. Positions go in order,
  // and each one asked about must be held by the window with the RingSize
  // bytes behind it and MaxMatch + 1 ahead.
  void Insert(size_t pos) { InsertRange(pos, pos + 1); }
  // Insert for each of positions from..to-1, in order.
  void InsertRange(size_t from, size_t to);

  // The longest match for `pos` (not yet inserted), at most `maxLength` bytes;
  // the nearest one among equals.
  Match Longest(size_t pos, int maxLength);

  // Every match for `pos` that is longer than all nearer ones, nearest first,
  // so both lengths and distances rise; the last is what Longest returns.
  // For any length, the first entry at least that long is its nearest match.
  // Writes at most kMaxImprovingMatches entries to `out` and returns their
  // number.
  int Improving(size_t pos, int maxLength, Match* out);

 private:
  // The nearest position of each 3-byte string (by hash) finds the nearest
  // match of three bytes; chains of positions sharing 4 bytes find the longer
  // ones without wading through every 3-byte coincidence.
  static constexpr int kHash3Bits = 14;
  static constexpr int kHash4Bits = 15;
  // links_, per slot (position & kChainMask): the next older position with
  // the same 4-byte hash.
  static constexpr uint32_t kChainMask = 8191;  // twice the window: enough for every live link
  template <typename OnLonger>
  void Search(size_t pos, int maxLength, OnLonger&& onLonger);

  int maxChain_;
};
