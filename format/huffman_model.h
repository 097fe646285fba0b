#pragma once
// The adaptive Huffman model that codes literals (symbols 0..255) and match
// lengths 3..60 (symbols 256..313). Encoder and decoder run it in lock step,
// so every comparison and tie-break here is part of the file format.
//
// Nodes live at positions 0..626, weights never decreasing with position; the
// root is at 626. Children of an internal node sit at an even position and the
// odd one after it (bit 0, bit 1). A Child value of 627 or more is a leaf
// holding symbol value - 627.

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr int SymbolCount = 314;
constexpr int NodeCount = 2 * SymbolCount - 1;  // 627
constexpr int RootNode = NodeCount - 1;         // 626
constexpr unsigned FreqLimit = 0x8000;          // root weight that triggers a rebuild
constexpr int LeafBase = NodeCount;             // Child value of the leaf of symbol 0

struct HuffmanModel {
  uint16_t Freq[NodeCount + 1];           // [627] is a 0xFFFF sentinel ending upward searches
  uint16_t Child[NodeCount];
  uint16_t Parent[NodeCount + SymbolCount];  // [627 + s] is the position of symbol s's leaf
};

// Start state: every symbol weighs 1; symbols 116..313 get 8-bit codes and
// 0..115 get 9-bit codes.
void HuffmanStart(HuffmanModel& model);

// Counts one more occurrence of `symbol`, rebuilding first when the root has
// reached FreqLimit.
void HuffmanUpdate(HuffmanModel& model, int symbol);

// The last position of the run from l on whose weights are below k (Freq[l]
// is). Weights never decrease with position, so the positions below k among
// the next eight are the first ones, and their count is how far the run goes
// on: no branch per position. Two ways to count them, both always compiled
// so that both are tested; HuffmanLastBelow is the one for the target.
//
// A machine word at a time, 16 bits per lane: lane x | 0x8000 less k keeps
// its 0x8000 bit exactly when x >= k, and borrows from no other lane, for
// every k up to 0x7FFF and every x up to 0x7FFF or x = 0xFFFF (a weight from
// 0x8000 to 0x8000 + k - 1 would count as below k, but none is scanned: k is
// a weight below the root's, which stays below FreqLimit until the root
// itself is counted last, and the sentinel 0xFFFF at position NodeCount is
// never below it, so it ends the run at the latest).
template <typename Word>
[[gnu::always_inline]] inline unsigned HuffmanLastBelowByWords(const HuffmanModel& m, unsigned l, unsigned k) {
  constexpr unsigned kLanes = sizeof(Word) / 2;
  constexpr unsigned kWords = 8 / kLanes;
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFFFFu;  // 1 in each lane
  constexpr Word kHigh = kOnes * 0x8000u;
  const Word kk = kOnes * k;
  while (l + 8 <= static_cast<unsigned>(NodeCount)) {
    Word below = 0;  // per lane, how many of the words have it below k
    for (unsigned w = 0; w < kWords; ++w) {
      Word x;
      std::memcpy(&x, &m.Freq[l + 1 + w * kLanes], sizeof x);
      below += (~((x | kHigh) - kk) & kHigh) >> 15;
    }
    const auto count = static_cast<unsigned>((below * kOnes) >> (8 * sizeof(Word) - 16));
    l += count;
    if (count < 8) return l;
  }
  while (m.Freq[l + 1] < k) ++l;
  return l;
}

#if defined(__SSE2__)
// Eight lanes in one instruction where the processor has them (SSE2, on every
// x86-64): compared unsigned by flipping the top bit of both sides, and the
// mask of lanes below k gives the count. Exact for every 16-bit weight.
[[gnu::always_inline]] inline unsigned HuffmanLastBelowByVector(const HuffmanModel& m, unsigned l, unsigned k) {
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i kk = _mm_set1_epi16(static_cast<short>(k ^ 0x8000u));
  while (l + 8 <= static_cast<unsigned>(NodeCount)) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m.Freq[l + 1]));
    const auto below = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi16(_mm_xor_si128(x, flip), kk)));
    // Two mask bits per lane, the lanes below k first: the run ends at the
    // first lane that is not.
    if (below != 0xFFFF) return l + static_cast<unsigned>(__builtin_ctz(~below)) / 2;
    l += 8;
  }
  while (m.Freq[l + 1] < k) ++l;
  return l;
}
#endif

[[gnu::always_inline]] inline unsigned HuffmanLastBelow(const HuffmanModel& m, unsigned l, unsigned k) {
#if defined(__SSE2__)
  return HuffmanLastBelowByVector(m, l, k);
#else
  return HuffmanLastBelowByWords<std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>>(m, l, k);
#endif
}

// The exchange step of an update. Node p has just reached weight k and so
// outweighs p + 1: it trades places with l, the last node of the run from
// p + 1 on still weighing less than k. The positions keep their parents and
// weights stay in order; the subtrees below p and l trade places. Returns l,
// where p's subtree now hangs. Both steps are inlined where they are used:
// as calls on a 32-bit processor, their arguments and the caller's values
// would go through the stack once per exchange.
[[gnu::always_inline]] inline unsigned HuffmanExchange(HuffmanModel& m, unsigned p, unsigned k) {
  constexpr unsigned kLeaf = LeafBase;
  const unsigned l = HuffmanLastBelow(m, p + 1, k);
  m.Freq[p] = m.Freq[l];
  m.Freq[l] = static_cast<uint16_t>(k);
  // A pair of children has two Parent entries, a leaf one: the second store
  // goes to the leaf's own entry again, which spares a branch that would
  // guess wrong as often as right.
  const unsigned i = m.Child[p];
  m.Parent[i] = static_cast<uint16_t>(l);
  m.Parent[i + (i < kLeaf ? 1u : 0u)] = static_cast<uint16_t>(l);
  const unsigned j = m.Child[l];
  m.Child[l] = static_cast<uint16_t>(i);
  m.Parent[j] = static_cast<uint16_t>(p);
  m.Parent[j + (j < kLeaf ? 1u : 0u)] = static_cast<uint16_t>(p);
  m.Child[p] = static_cast<uint16_t>(j);
  return l;
}

// The rest of an update from node p up to the root: adds 1 to each node's
// weight, exchanging a node that now outweighs the next (HuffmanExchange)
// and going on from its new place. `exchanged(p, l)` hears of every
// exchange, for a decoder that keeps something derived from the tree.
template <typename ExchangedFn>
[[gnu::always_inline]] inline void HuffmanCountFrom(HuffmanModel& m, unsigned p, ExchangedFn&& exchanged) {
  do {
    const unsigned k = ++m.Freq[p];
    if (m.Freq[p + 1] < k) {
      const unsigned l = HuffmanExchange(m, p, k);
      exchanged(p, l);
      p = l;
    }
    p = m.Parent[p];
  } while (p != 0);
}

// Halves every leaf weight (rounding up) and builds the tree afresh.
void HuffmanRebuild(HuffmanModel& model);

// Walks from the root, one bit per level, then updates the model. The symbol
// is decoded with the tree as it stood before its own update.
template <typename ReadBitFn>
int DecodeSymbol(HuffmanModel& model, ReadBitFn&& readBit) {
  unsigned p = model.Child[RootNode];
  while (p < static_cast<unsigned>(LeafBase)) p = model.Child[p + readBit()];
  int symbol = static_cast<int>(p) - LeafBase;
  HuffmanUpdate(model, symbol);
  return symbol;
}

// The current code of `symbol`: its bits, the first one to send in the most
// significant place, and their number (at most 32 given the weight limit).
struct SymbolCode {
  uint32_t bits;
  int length;
};
SymbolCode CodeOf(const HuffmanModel& model, int symbol);
