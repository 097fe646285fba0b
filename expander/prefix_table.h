#pragma once
// The first steps of DecodeSymbol's walk, looked up instead of taken one bit
// at a time: for each of the 2^kPrefixBits values of the next bits, where the
// walk from the root stands after them (or at which leaf it ended) and the
// positions it went through.
//
// What keeps the table valid while the code adapts: an update changes the
// tree's shape only where it exchanges two nodes, and then only the Child
// entries of those two positions. The table depends on the Child entries of
// the positions within its levels, and these are marked with their depth and
// code; an exchange involving a marked position refills just the entries
// below the two positions (AfterExchange), a rebuild makes the whole table
// stale (MarkStale) and the next Fill builds it afresh. The top of the tree
// is heavy and seldom reordered, so a refill is rare.

#include <cstdint>
#include <cstring>

#include "format/huffman_model.h"

class PrefixTable {
 public:
  static constexpr unsigned kPrefixBits = 6;

  // Where a walk stands after the steps an entry covers: `depth` steps
  // (1..kPrefixBits) through the positions in `node`, then `next`, the Child
  // value there (a leaf's when the code ends within kPrefixBits bits).
  struct Step {
    uint16_t next;
    uint16_t depth;
    uint16_t node[kPrefixBits];
  };
  static_assert(kPrefixBits <= 8, "codes of the table's levels fit in a byte");

  bool Stale() const { return stale_; }
  void MarkStale() { stale_ = true; }

  // Builds every entry from `model` as it stands.
  void Fill(const HuffmanModel& model);

  // The entry of the next kPrefixBits bits of the stream, `bits`.
  const Step& Lookup(unsigned bits) const { return steps_[bits]; }

  // Where position `node` lies within the table's levels: its depth, 0 when
  // it lies below them, and then the positions of the way to it from the
  // root (WayTo), depth 1 first and `node` last.
  unsigned DepthOf(unsigned node) const { return depth_[node]; }
  const uint16_t* WayTo(unsigned node) const {
    return steps_[unsigned{code_[node]} << (kPrefixBits - depth_[node])].node;
  }

  // HuffmanExchange has just traded the subtrees of positions p and l.
  void AfterExchange(const HuffmanModel& model, unsigned p, unsigned l) {
    if (depth_[p] | depth_[l]) Repair(model, p, l);
  }

 private:
  void Repair(const HuffmanModel& model, unsigned p, unsigned l);
  void UnmarkBelow(const HuffmanModel& model, unsigned pair);
  void Refill(const HuffmanModel& model, unsigned node);
  void FillFrom(const HuffmanModel& model, unsigned node, unsigned depth, unsigned code);

  Step steps_[1u << kPrefixBits] = {};
  uint8_t depth_[NodeCount] = {};       // depth of a position within the table's levels, else 0
  uint8_t code_[NodeCount] = {};        // and the bits that lead there
  uint16_t fillPath_[kPrefixBits] = {};  // the positions that lead to the one being filled
  bool stale_ = true;
};

// Fill and Repair are rare and kept out of line, but defined here: in the
// decoder's own translation unit the compiler sees which registers these
// calls leave alone, and the hot loop around them keeps its values there.

[[gnu::noinline]] inline void PrefixTable::Fill(const HuffmanModel& model) {
  std::memset(depth_, 0, sizeof depth_);
  const unsigned pair = model.Child[RootNode];
  for (unsigned bit = 0; bit < 2; ++bit) FillFrom(model, pair + bit, 1, bit);
  stale_ = false;
}

// Positions p and l have just traded their subtrees, and one of them or both
// lie within the table's levels. The marks below them describe the old places:
// drop them, then fill the entries under p and l from what hangs there now.
// Neither position is above the other (l weighed as much as p), so the ways to
// them and their entries are apart.
[[gnu::noinline]] inline void PrefixTable::Repair(const HuffmanModel& model, unsigned p, unsigned l) {
  if (stale_) return;
  const unsigned depthP = depth_[p];
  const unsigned depthL = depth_[l];
  if (depthP != 0 && depthP < kPrefixBits) UnmarkBelow(model, model.Child[l]);  // p's old subtree
  if (depthL != 0 && depthL < kPrefixBits) UnmarkBelow(model, model.Child[p]);  // l's old subtree
  if (depthP != 0) Refill(model, p);
  if (depthL != 0) Refill(model, l);
}

inline void PrefixTable::UnmarkBelow(const HuffmanModel& model, unsigned pair) {
  if (pair >= static_cast<unsigned>(LeafBase)) return;
  for (unsigned node = pair; node <= pair + 1; ++node) {
    if (depth_[node] == 0) continue;
    depth_[node] = 0;
    UnmarkBelow(model, model.Child[node]);
  }
}

// Fills the entries under a marked position afresh; the steps that lead there
// are in any of its entries.
inline void PrefixTable::Refill(const HuffmanModel& model, unsigned node) {
  const unsigned depth = depth_[node];
  const unsigned code = code_[node];
  const Step& lead = steps_[code << (kPrefixBits - depth)];
  for (unsigned d = 0; d < depth; ++d) fillPath_[d] = lead.node[d];
  FillFrom(model, node, depth, code);
}

// Marks `node`, reached by the `depth` bits `code` through the positions in
// fillPath_ before it, and fills the entries of every code that begins with
// those bits.
inline void PrefixTable::FillFrom(const HuffmanModel& model, unsigned node, unsigned depth, unsigned code) {
  fillPath_[depth - 1] = static_cast<uint16_t>(node);
  depth_[node] = static_cast<uint8_t>(depth);
  code_[node] = static_cast<uint8_t>(code);
  const unsigned next = model.Child[node];
  if (next < static_cast<unsigned>(LeafBase) && depth < kPrefixBits) {
    for (unsigned bit = 0; bit < 2; ++bit) FillFrom(model, next + bit, depth + 1, (code << 1) | bit);
    return;
  }
  const unsigned rest = kPrefixBits - depth;
  for (unsigned i = 0; i < (1u << rest); ++i) {
    Step& entry = steps_[(code << rest) | i];
    for (unsigned d = 0; d < depth; ++d) entry.node[d] = fillPath_[d];
    entry.next = static_cast<uint16_t>(next);
    entry.depth = static_cast<uint16_t>(depth);
  }
}
