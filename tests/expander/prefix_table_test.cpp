// The buffered loop's symbol decoding: the prefix table against the walk
// DecodeSymbol takes, and AdaptiveCode (table look-up, walk, update along the
// path) against DecodeSymbol itself, through exchanges that touch the
// table's levels and through rebuilds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "expander/adaptive_code.h"
#include "format/huffman_model.h"
#include "expander/prefix_table.h"

namespace {

constexpr unsigned kPrefixBits = PrefixTable::kPrefixBits;

// Bits as AdaptiveCode reads them from the input block: Peek, Skip, Bit, with
// zero bits past the end.
class BitString {
 public:
  explicit BitString(const std::vector<uint8_t>& bits) : bits_(bits) {}
  unsigned Peek(unsigned n) const {
    unsigned v = 0;
    for (unsigned k = 0; k < n; ++k) v = (v << 1) | At(pos_ + k);
    return v;
  }
  void Skip(unsigned n) { pos_ += n; }
  unsigned Bit() { return At(pos_++); }
  size_t Position() const { return pos_; }

 private:
  unsigned At(size_t i) const { return i < bits_.size() ? bits_[i] : 0u; }
  const std::vector<uint8_t>& bits_;
  size_t pos_ = 0;
};

// Where the walk of DecodeSymbol stands after the bits of `code`
// (kPrefixBits of them, first bit highest), as a table entry says it.
PrefixTable::Step WalkFromRoot(const HuffmanModel& m, unsigned code) {
  PrefixTable::Step step{};
  unsigned p = m.Child[RootNode];
  for (unsigned d = 0; d < kPrefixBits && p < static_cast<unsigned>(LeafBase); ++d) {
    const unsigned node = p + ((code >> (kPrefixBits - 1 - d)) & 1u);
    step.node[d] = static_cast<uint16_t>(node);
    step.depth = static_cast<uint16_t>(d + 1);
    p = m.Child[node];
  }
  step.next = static_cast<uint16_t>(p);
  return step;
}

::testing::AssertionResult TableMatchesTree(const PrefixTable& table, const HuffmanModel& m) {
  for (unsigned code = 0; code < (1u << kPrefixBits); ++code) {
    const PrefixTable::Step want = WalkFromRoot(m, code);
    const PrefixTable::Step& got = table.Lookup(code);
    if (got.depth != want.depth || got.next != want.next)
      return ::testing::AssertionFailure() << "entry " << code << ": depth " << got.depth << " next " << got.next
                                           << ", the walk gives depth " << want.depth << " next " << want.next;
    for (unsigned d = 0; d < want.depth; ++d)
      if (got.node[d] != want.node[d])
        return ::testing::AssertionFailure() << "entry " << code << ": step " << d << " at " << got.node[d]
                                             << ", the walk goes through " << want.node[d];
  }
  // Every position the walks pass within the table's levels, and no other,
  // has its depth and the way to it from the root (what the update climbs).
  std::vector<unsigned> depthOf(NodeCount, 0);
  std::vector<std::vector<unsigned>> wayTo(NodeCount);
  for (unsigned code = 0; code < (1u << kPrefixBits); ++code) {
    const PrefixTable::Step want = WalkFromRoot(m, code);
    for (unsigned d = 0; d < want.depth; ++d) {
      depthOf[want.node[d]] = d + 1;
      wayTo[want.node[d]].assign(want.node, want.node + d + 1);
    }
  }
  for (unsigned x = 0; x < static_cast<unsigned>(NodeCount); ++x) {
    if (table.DepthOf(x) != depthOf[x])
      return ::testing::AssertionFailure() << "position " << x << " has depth " << table.DepthOf(x)
                                           << ", the walks reach it at depth " << depthOf[x];
    for (unsigned d = 0; d < depthOf[x]; ++d)
      if (table.WayTo(x)[d] != wayTo[x][d])
        return ::testing::AssertionFailure() << "the way to position " << x << " passes " << table.WayTo(x)[d]
                                             << " at depth " << d + 1 << ", the walk " << wayTo[x][d];
  }
  return ::testing::AssertionSuccess();
}

bool SameModel(const HuffmanModel& a, const HuffmanModel& b) {
  return std::memcmp(a.Freq, b.Freq, sizeof a.Freq) == 0 && std::memcmp(a.Child, b.Child, sizeof a.Child) == 0 &&
         std::memcmp(a.Parent, b.Parent, sizeof a.Parent) == 0;
}

// Symbol sequences that move the top of the tree in different ways.
struct Source {
  const char* name;
  int symbols;
  std::function<int(std::mt19937&, int)> next;  // the i-th symbol
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

const Source kSources[] = {
    // Few symbols, heavy: they climb to the top levels and trade places there.
    {"few_heavy_symbols", 40000, [](std::mt19937& r, int) { return static_cast<int>(r() % 4) * 70; }},
    // A skewed spread over literals and lengths, past two rebuilds.
    {"skewed_over_all", 70000,
     [](std::mt19937& r, int) {
       const auto x = static_cast<unsigned>(r() % 1000);
       return x < 500 ? static_cast<int>(x % 16) : x < 900 ? static_cast<int>(r() % 256) : 256 + static_cast<int>(r() % 58);
     }},
    // Phases: the favourite changes every 3000 symbols, so heavy nodes sink
    // and others rise through the table's levels.
    {"changing_favourites", 50000, [](std::mt19937& r, int i) {
       const int phase = i / 3000;
       return r() % 3 ? (phase * 37) % SymbolCount : static_cast<int>(r() % SymbolCount);
     }},
};

class PrefixTableTest : public ::testing::TestWithParam<Source> {};

// The table kept up to date by AfterExchange and rebuilt after MarkStale
// stays what the walk from the root gives, after every update.
TEST_P(PrefixTableTest, EveryEntryIsTheWalkFromTheRoot) {
  HuffmanModel m;
  HuffmanStart(m);
  PrefixTable table;
  ASSERT_TRUE(table.Stale());
  table.Fill(m);
  ASSERT_TRUE(TableMatchesTree(table, m));
  std::mt19937 rng(7);
  int rebuilds = 0;
  for (int i = 0; i < GetParam().symbols; ++i) {
    const int symbol = GetParam().next(rng, i);
    if (m.Freq[RootNode] == FreqLimit) {
      HuffmanRebuild(m);
      table.MarkStale();
      ++rebuilds;
    }
    HuffmanCountFrom(m, m.Parent[symbol + LeafBase], [&](unsigned p, unsigned l) { table.AfterExchange(m, p, l); });
    if (table.Stale()) table.Fill(m);
    ASSERT_TRUE(TableMatchesTree(table, m)) << "after symbol " << i;
  }
  EXPECT_GE(rebuilds, 1);
}

// AdaptiveCode decodes what an encoder wrote with CodeOf exactly as
// DecodeSymbol does, leaving the same model, whether the walk starts from
// the table (WalkByPrefix, then Count) or from the root (Decode).
TEST_P(PrefixTableTest, AdaptiveCodeDecodesAsDecodeSymbol) {
  std::mt19937 rng(11);
  std::vector<int> symbols;
  std::vector<uint8_t> bits;
  HuffmanModel encoder;
  HuffmanStart(encoder);
  for (int i = 0; i < GetParam().symbols; ++i) {
    const int symbol = GetParam().next(rng, i);
    const SymbolCode code = CodeOf(encoder, symbol);
    for (int k = code.length - 1; k >= 0; --k) bits.push_back(static_cast<uint8_t>((code.bits >> k) & 1u));
    HuffmanUpdate(encoder, symbol);
    symbols.push_back(symbol);
  }

  HuffmanModel reference, fast;
  HuffmanStart(reference);
  HuffmanStart(fast);
  AdaptiveCode code(fast);
  BitString refBits(bits), fastBits(bits);
  constexpr int kFromRootAfterRebuild = 20;
  int fromRoot = 0;
  for (size_t i = 0; i < symbols.size(); ++i) {
    const int want = DecodeSymbol(reference, [&refBits] { return refBits.Bit(); });
    ASSERT_EQ(want, symbols[i]) << "the reference itself, symbol " << i;
    // Decode also for a stretch after each rebuild: the table is left to be
    // filled by the next WalkByPrefix, and the updates must not rely on it.
    const bool rebuilds = fast.Freq[RootNode] == FreqLimit;
    unsigned got;
    if (i % 5 == 4 || fromRoot > 0) {
      got = code.Decode(fastBits);
    } else {
      AdaptiveCode::Path path;
      got = code.WalkByPrefix(fastBits, path);
      code.Count(got, path);
    }
    fromRoot = rebuilds ? kFromRootAfterRebuild : fromRoot > 0 ? fromRoot - 1 : 0;
    ASSERT_EQ(got, static_cast<unsigned>(want)) << "symbol " << i;
    ASSERT_EQ(fastBits.Position(), refBits.Position()) << "symbol " << i;
    if (i % 1000 == 0 || i + 1 == symbols.size()) {
      ASSERT_TRUE(SameModel(reference, fast)) << "after symbol " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Symbols, PrefixTableTest, ::testing::ValuesIn(kSources),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
