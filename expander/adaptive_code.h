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
// after the first exchange it follows Parent as HuffmanUpdate does, through
// the same HuffmanExchange, until it comes within the table's levels, where
// the table holds the way up from every position (after a rebuild, until the
// table is filled again, through HuffmanCountFrom itself).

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

  // The positions a walk went through, from depth 1 down to the leaf: the
  // first `leadDepth` of them as the table entry lists them (no copy), the
  // rest in `node`.
  struct Path {
    const uint16_t* lead = nullptr;
    unsigned leadDepth = 0;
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
  // before the next walk, and nothing may change the model in between (the
  // path points into the table). `Bits` offers Peek(n), Skip(n) and Bit(),
  // and has at least kMaxCodeLength bits ahead.
  //
  // Both are inlined into the decoding loops: as calls, their arguments and
  // the loop's own values go through the stack on a 32-bit processor, which
  // has too few registers to keep them across a call.
  template <typename Bits>
  [[gnu::always_inline]] unsigned WalkByPrefix(Bits& in, Path& path) {
    if (table_.Stale()) table_.Fill(m_);
    const PrefixTable::Step& step = table_.Lookup(in.Peek(PrefixTable::kPrefixBits));
    in.Skip(step.depth);
    path.lead = step.node;
    path.leadDepth = step.depth;
    return WalkFrom(step.next, in, path);
  }

  // HuffmanUpdate: rebuild at the limit, then add 1 to every node from the
  // leaf up to the root. The root never moves (Freq[NodeCount] is 0xFFFF).
  // What needs an exchange or a rebuild goes on out of line.
  [[gnu::always_inline]] void Count(unsigned symbol, const Path& path) {
    if (m_.Freq[RootNode] == FreqLimit) {
      RebuildAndCount(symbol);
      return;
    }
    if (CountLevels(path.node, path.depth) && CountLevels(path.lead, path.leadDepth)) ++m_.Freq[RootNode];
  }

 private:
  static constexpr unsigned kLeaf = LeafBase;

  // Adds 1 to the weights of nodes[depth - 1] up to nodes[0] until one of
  // them outweighs the next position; that one is exchanged and the rest of
  // the update follows Parent (false). True when all of them stayed in place.
  [[gnu::always_inline]] bool CountLevels(const uint16_t* nodes, unsigned depth) {
    for (unsigned level = depth; level-- > 0;) {
      const unsigned p = nodes[level];
      const unsigned k = ++m_.Freq[p];
      if (m_.Freq[p + 1] < k) {
        ExchangeAndCount(p, k);
        return false;
      }
    }
    return true;
  }

  [[gnu::noinline]] void RebuildAndCount(unsigned symbol) {
    HuffmanRebuild(m_);
    table_.MarkStale();
    CountFrom(m_.Parent[symbol + kLeaf]);
  }

  // The update from p, which has just reached weight k and must be
  // exchanged, on, as HuffmanCountFrom takes it. After a rebuild the table
  // says nothing until the next WalkByPrefix fills it.
  [[gnu::noinline]] void ExchangeAndCount(unsigned p, unsigned k) {
    if (table_.Stale()) {
      CountFrom(m_.Parent[Exchange(p, k)]);
      return;
    }
    do {
      p = m_.Parent[Exchange(p, k)];
    } while (CountUpToExchange(p, k));
  }

  // Adds 1 to the weights from position q up to the root, or up to a node
  // that now outweighs the next position: then that node and its weight are
  // in q and k, and the result is true. Below the table's levels the way up
  // is Parent, one load after the other; within them it is in the table,
  // and the nodes to count come without a chain of loads.
  [[gnu::always_inline]] bool CountUpToExchange(unsigned& q, unsigned& k) {
    for (; q != 0; q = m_.Parent[q]) {
      if (const unsigned depth = table_.DepthOf(q)) {
        const uint16_t* way = table_.WayTo(q);
        for (unsigned level = depth; level-- > 0;) {
          const unsigned n = way[level];
          const unsigned w = ++m_.Freq[n];
          if (m_.Freq[n + 1] < w) {
            q = n;
            k = w;
            return true;
          }
        }
        ++m_.Freq[RootNode];
        return false;
      }
      const unsigned w = ++m_.Freq[q];
      if (m_.Freq[q + 1] < w) {
        k = w;
        return true;
      }
    }
    return false;
  }

  // The rest of a walk from the pair at p down to a leaf; returns the symbol.
  template <typename Bits>
  [[gnu::always_inline]] unsigned WalkFrom(unsigned p, Bits& in, Path& path) {
    while (p < kLeaf) {
      const unsigned node = p + in.Bit();
      path.node[path.depth++] = static_cast<uint16_t>(node);
      p = m_.Child[node];
    }
    return p - kLeaf;
  }

  [[gnu::always_inline]] unsigned Exchange(unsigned p, unsigned k) {
    const unsigned l = HuffmanExchange(m_, p, k);
    table_.AfterExchange(m_, p, l);
    return l;
  }

  [[gnu::noinline]] void CountFrom(unsigned p) {
    HuffmanCountFrom(m_, p, [this](unsigned from, unsigned to) { table_.AfterExchange(m_, from, to); });
  }

  HuffmanModel& m_;
  PrefixTable table_;
};
