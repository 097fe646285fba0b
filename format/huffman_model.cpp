#include "format/huffman_model.h"

void HuffmanStart(HuffmanModel& m) {
  for (int s = 0; s < SymbolCount; ++s) {
    m.Freq[s] = 1;
    m.Child[s] = static_cast<uint16_t>(s + LeafBase);
    m.Parent[s + LeafBase] = static_cast<uint16_t>(s);
  }
  int i = 0;
  for (int j = SymbolCount; j < NodeCount; ++j, i += 2) {
    m.Freq[j] = static_cast<uint16_t>(m.Freq[i] + m.Freq[i + 1]);
    m.Child[j] = static_cast<uint16_t>(i);
    m.Parent[i] = m.Parent[i + 1] = static_cast<uint16_t>(j);
  }
  m.Freq[NodeCount] = 0xFFFF;
  m.Parent[RootNode] = 0;
}

void HuffmanRebuild(HuffmanModel& m) {
  // The leaves in their order of position, halved. Weights never decrease
  // with position, so these are in order of weight.
  uint16_t leafFreq[SymbolCount];
  uint16_t leafChild[SymbolCount];
  unsigned leaves = 0;
  for (unsigned x = 0; x < static_cast<unsigned>(NodeCount); ++x) {
    if (m.Child[x] >= LeafBase) {
      leafFreq[leaves] = static_cast<uint16_t>((m.Freq[x] + 1) / 2);
      leafChild[leaves] = m.Child[x];
      ++leaves;
    }
  }
  // Join pairs from the bottom up: the pair at positions 2n and 2n + 1 makes
  // joined node n, which goes after every node of weight <= its own. Joined
  // weights never decrease from one pair to the next, so that place is where
  // a merge of the leaves and the joined nodes, a leaf first on equal weight,
  // puts it: the table is laid down in one pass instead of shifting its tail
  // for each join. A joined node lands above its own children, so its weight
  // is known by the time it can be placed; and once the leaves are used up,
  // the next pair is always below the position being filled.
  unsigned leaf = 0;
  unsigned joined = 0;
  for (unsigned x = 0; x < static_cast<unsigned>(NodeCount); ++x) {
    const unsigned pair = 2 * joined;
    if (pair + 1 < x) {
      const unsigned f = m.Freq[pair] + m.Freq[pair + 1];
      if (leaf == leaves || f < leafFreq[leaf]) {
        m.Freq[x] = static_cast<uint16_t>(f);
        m.Child[x] = static_cast<uint16_t>(pair);
        ++joined;
        continue;
      }
    }
    m.Freq[x] = leafFreq[leaf];
    m.Child[x] = leafChild[leaf];
    ++leaf;
  }
  // Relink parents from the children.
  for (unsigned x = 0; x < static_cast<unsigned>(NodeCount); ++x) {
    const unsigned v = m.Child[x];
    m.Parent[v] = static_cast<uint16_t>(x);
    if (v < static_cast<unsigned>(LeafBase)) m.Parent[v + 1] = static_cast<uint16_t>(x);
  }
}

void HuffmanUpdate(HuffmanModel& m, int symbol) {
  if (m.Freq[RootNode] == FreqLimit) HuffmanRebuild(m);
  HuffmanCountFrom(m, m.Parent[symbol + LeafBase], [](unsigned, unsigned) {});
}

SymbolCode CodeOf(const HuffmanModel& m, int symbol) {
  uint32_t bits = 0;
  int length = 0;
  // Climb from the leaf; a node's bit is its position's parity, since every
  // pair of siblings starts at an even position.
  for (unsigned p = m.Parent[symbol + LeafBase]; p != RootNode; p = m.Parent[p]) {
    bits |= static_cast<uint32_t>(p & 1u) << length;
    ++length;
  }
  return {bits, length};
}
