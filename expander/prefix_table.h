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
  [[gnu::noinline]] void Fill(const HuffmanModel& model);

  // The entry of the next kPrefixBits bits of the stream, `bits`.
  const Step& Lookup(unsigned bits) const { return steps_[bits]; }

  // HuffmanExchange has just traded the subtrees of positions p and l.
  void AfterExchange(const HuffmanModel& model, unsigned p, unsigned l) {
    if (depth_[p] | depth_[l]) Repair(model, p, l);
  }

 private:
  [[gnu::noinline]] void Repair(const HuffmanModel& model, unsigned p, unsigned l);
  void UnmarkBelow(const HuffmanModel& model, unsigned pair);
  void Refill(const HuffmanModel& model, unsigned node);
  void FillFrom(const HuffmanModel& model, unsigned node, unsigned depth, unsigned code);

  Step steps_[1u << kPrefixBits] = {};
  uint8_t depth_[NodeCount] = {};       // depth of a position within the table's levels, else 0
  uint8_t code_[NodeCount] = {};        // and the bits that lead there
  uint16_t fillPath_[kPrefixBits] = {};  // the positions that lead to the one being filled
  bool stale_ = true;
};
