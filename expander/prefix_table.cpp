#include "prefix_table.h"

#include <cstring>

void PrefixTable::Fill(const HuffmanModel& model) {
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
void PrefixTable::Repair(const HuffmanModel& model, unsigned p, unsigned l) {
  if (stale_) return;
  const unsigned depthP = depth_[p];
  const unsigned depthL = depth_[l];
  if (depthP != 0 && depthP < kPrefixBits) UnmarkBelow(model, model.Child[l]);  // p's old subtree
  if (depthL != 0 && depthL < kPrefixBits) UnmarkBelow(model, model.Child[p]);  // l's old subtree
  if (depthP != 0) Refill(model, p);
  if (depthL != 0) Refill(model, l);
}

void PrefixTable::UnmarkBelow(const HuffmanModel& model, unsigned pair) {
  if (pair >= static_cast<unsigned>(LeafBase)) return;
  for (unsigned node = pair; node <= pair + 1; ++node) {
    if (depth_[node] == 0) continue;
    depth_[node] = 0;
    UnmarkBelow(model, model.Child[node]);
  }
}

// Fills the entries under a marked position afresh; the steps that lead there
// are in any of its entries.
void PrefixTable::Refill(const HuffmanModel& model, unsigned node) {
  const unsigned depth = depth_[node];
  const unsigned code = code_[node];
  const Step& lead = steps_[code << (kPrefixBits - depth)];
  for (unsigned d = 0; d < depth; ++d) fillPath_[d] = lead.node[d];
  FillFrom(model, node, depth, code);
}

// Marks `node`, reached by the `depth` bits `code` through the positions in
// fillPath_ before it, and fills the entries of every code that begins with
// those bits.
void PrefixTable::FillFrom(const HuffmanModel& model, unsigned node, unsigned depth, unsigned code) {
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
