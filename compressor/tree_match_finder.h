#pragma once
// A match finder for parsers that search every position: the positions of the
// window sorted into binary trees, one per 4-byte hash, each position inserted
// at its tree's root as it is searched; the nearest 3-byte match comes from a
// table of the newest position per 3-byte hash. The search path from the root
// passes the nearest position for every match length, so one walk yields the
// same kind of list as HashChainFinder::Improving while comparing far fewer
// strings on repetitive data. Positions go in order, each through exactly one
// of FindAndInsert or Skip.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "match_finder.h"
#include "window_positions.h"
#include "text_window.h"

class TreeMatchFinder : private WindowPositions {
 public:
  // `window` holds the part of the text (the spaces followed by the input)
  // around the positions asked about: each with the RingSize bytes behind it
  // and MaxMatch ahead. `maxDepth` bounds the nodes one walk visits.
  TreeMatchFinder(const TextWindow& window, int maxDepth);

  // The matches of `pos` longer than all nearer ones, nearest first, at most
  // `maxLength` bytes each (at most kMaxImprovingMatches of them); returns
  // their number. Inserts `pos`.
  int FindAndInsert(size_t pos, int maxLength, Match* out);

  // Inserts `pos` without reporting its matches.
  void Skip(size_t pos);

 private:
  static constexpr int kHash3Bits = 16;
  static constexpr int kHash4Bits = 14;
  // head3_ holds the newest position per 3-byte hash, head4_ the tree root
  // per 4-byte hash; links_, per slot (position & kSlotMask), the subtree of
  // smaller strings, then of greater ones.
  static constexpr uint32_t kSlotMask = 8191;  // a slot is reused only after twice the window
  template <bool kReport>
  int Walk(size_t pos, int maxLength, Match* out);

  int maxDepth_;
};
