#pragma once
// DecodeSymbol and HuffmanUpdate for the buffered loop, on HuffmanModel's
// tables, with two shortcuts that change no step's outcome.
//
// The walk begins with a look-up of its first PrefixTable::kPrefixBits steps
// (prefix_table.h), which the updates here keep valid.
//
// The update climbs from the leaf to the root. Until a node has to move, the
// nodes it counts are the ones the walk just went through, so it takes them
// from the walk's path instead of following Parent one load after the other;
// after the first exchange (or a rebuild) it follows Parent as HuffmanUpdate
// does, through the same HuffmanCountFrom.
//
// An exchange needs the last node of the run of weight k - 1 after the node
// that reached k. Weights never decrease with position, so a node of weight
// k - 1 followed by one of k or more is that last node, whatever led us to
// it. The place where the last exchange of a weight ended its run, less one,
// is very often the run's end at the next exchange of that weight; so a
// small table remembers it per weight (weights sharing an entry just miss),
// and only a guess that fails the check costs HuffmanLastBelow's scan.

#include <cstdint>
#include <cstring>

#include "format/huffman_model.h"
#include "prefix_table.h"

// No code is longer than 21 bits. Weights never decrease with position and
// siblings sit side by side, so the model is a Huffman tree of its weights:
// on the path up from a leaf at depth d each node weighs at least as much as
// the two below it on the path together, the root at least Fibonacci(d + 2);
// and the root never weighs more than 32768 < Fibonacci(24) when a walk
// starts, whatever the input.
constexpr unsigned kMaxCodeLength = 21;

class AdaptiveCode {
 public:
  explicit AdaptiveCode(HuffmanModel& model) : m_(model) {}

  // The positions a walk went through, from depth 1 down to the leaf.
  struct Path {
    uint16_t node[kMaxCodeLength];
    unsigned depth = 0;
  };

  // DecodeSymbol: one bit per level from the root, then HuffmanUpdate.
  // `Bits` offers Bit().
  template <typename Bits>
  unsigned Decode(Bits& in) {
    Path path;
    const unsigned symbol = WalkFrom(m_.Child[RootNode], in, path);
    Count(symbol, path);
    return symbol;
  }

  // DecodeSymbol in two halves, the walk with its first steps taken from the
  // table, and Count (HuffmanUpdate) with the walk's path. Count must follow
  // before the next walk. `Bits` offers Peek(n), Skip(n) and Bit(), and has
  // at least kMaxCodeLength bits ahead.
  template <typename Bits>
  unsigned WalkByPrefix(Bits& in, Path& path) {
    if (table_.Stale()) table_.Fill(m_);
    const PrefixTable::Step& step = table_.Lookup(in.Peek(PrefixTable::kPrefixBits));
    in.Skip(step.depth);
    std::memcpy(path.node, step.node, sizeof step.node);
    path.depth = step.depth;
    return WalkFrom(step.next, in, path);
  }

  // HuffmanUpdate: rebuild at the limit, then add 1 to every node from the
  // leaf up to the root. The root never moves (Freq[NodeCount] is 0xFFFF).
  void Count(unsigned symbol, const Path& path) {
    if (m_.Freq[RootNode] == FreqLimit) {
      HuffmanRebuild(m_);
      table_.MarkStale();
      CountFrom(m_.Parent[symbol + kLeaf]);
      return;
    }
    for (unsigned level = path.depth; level-- > 0;) {
      const unsigned p = path.node[level];
      const unsigned k = ++m_.Freq[p];
      if (m_.Freq[p + 1] < k) {
        CountFrom(m_.Parent[Exchange(p, k)]);
        return;
      }
    }
    ++m_.Freq[RootNode];
  }

 private:
  static constexpr unsigned kLeaf = LeafBase;

  // The rest of a walk from the pair at p down to a leaf; returns the symbol.
  template <typename Bits>
  unsigned WalkFrom(unsigned p, Bits& in, Path& path) {
    while (p < kLeaf) {
      const unsigned node = p + in.Bit();
      path.node[path.depth++] = static_cast<uint16_t>(node);
      p = m_.Child[node];
    }
    return p - kLeaf;
  }

  // HuffmanExchange for node p, just counted to k; returns where it went.
  unsigned Exchange(unsigned p, unsigned k) {
    uint16_t& guess = runEnd_[(k - 1) & kRunEndMask];
    unsigned l = guess;
    if (!(l > p && l < static_cast<unsigned>(NodeCount) && m_.Freq[l] == k - 1 && m_.Freq[l + 1] >= k))
      l = HuffmanLastBelow(m_, p + 1, k);
    HuffmanTradePlaces(m_, p, l, k);
    guess = static_cast<uint16_t>(l - 1);
    table_.AfterExchange(m_, p, l);
    return l;
  }

  void CountFrom(unsigned p) {
    do {
      const unsigned k = ++m_.Freq[p];
      if (m_.Freq[p + 1] < k) p = Exchange(p, k);
      p = m_.Parent[p];
    } while (p != 0);
  }

  HuffmanModel& m_;
  PrefixTable table_;
  // Per weight (modulo the table's size): where its run probably ends.
  static constexpr unsigned kRunEndMask = 1023;
  uint16_t runEnd_[kRunEndMask + 1] = {};
};
