// The adaptive model: start-state codes, the update's tie-break, the rebuild
// and the tree invariants that every later step relies on.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "format/huffman_model.h"
#include "support/case_names.h"
#include "support/model_codes.h"

namespace {

using hzltest::CodeString;
using hzltest::DecodeFromBits;

// Order, sums, positive weights, even sibling pairs and parent links that
// agree with the child links.
::testing::AssertionResult TreeIsSound(const HuffmanModel& m) {
  if (m.Freq[NodeCount] != 0xFFFF) return ::testing::AssertionFailure() << "sentinel is " << m.Freq[NodeCount];
  if (m.Parent[RootNode] != 0) return ::testing::AssertionFailure() << "root has parent " << m.Parent[RootNode];
  std::array<int, SymbolCount> leavesOf{};
  unsigned leafSum = 0;
  for (int x = 0; x < NodeCount; ++x) {
    if (m.Freq[x] == 0) return ::testing::AssertionFailure() << "weight 0 at " << x;
    if (m.Freq[x] > m.Freq[x + 1])
      return ::testing::AssertionFailure() << "weight falls from " << m.Freq[x] << " at " << x << " to "
                                           << m.Freq[x + 1];
    const unsigned v = m.Child[x];
    if (v >= static_cast<unsigned>(LeafBase)) {
      const unsigned s = v - LeafBase;
      if (s >= static_cast<unsigned>(SymbolCount)) return ::testing::AssertionFailure() << "bad leaf code at " << x;
      ++leavesOf[s];
      leafSum += m.Freq[x];
      if (m.Parent[v] != x)
        return ::testing::AssertionFailure() << "symbol " << s << " leaf is at " << x << " but Parent says "
                                             << m.Parent[v];
    } else {
      if (v % 2 != 0) return ::testing::AssertionFailure() << "odd child pair " << v << " under " << x;
      if (v + 1 >= static_cast<unsigned>(x)) return ::testing::AssertionFailure() << "children above parent " << x;
      if (m.Freq[x] != m.Freq[v] + m.Freq[v + 1])
        return ::testing::AssertionFailure() << "node " << x << " weighs " << m.Freq[x] << ", children "
                                             << m.Freq[v] << " + " << m.Freq[v + 1];
      if (m.Parent[v] != x || m.Parent[v + 1] != x)
        return ::testing::AssertionFailure() << "children of " << x << " point to " << m.Parent[v] << ", "
                                             << m.Parent[v + 1];
    }
  }
  for (int s = 0; s < SymbolCount; ++s)
    if (leavesOf[s] != 1) return ::testing::AssertionFailure() << "symbol " << s << " has " << leavesOf[s] << " leaves";
  if (leafSum != m.Freq[RootNode])
    return ::testing::AssertionFailure() << "root " << m.Freq[RootNode] << " != leaf sum " << leafSum;
  if (leafSum > FreqLimit) return ::testing::AssertionFailure() << "root above limit: " << leafSum;
  return ::testing::AssertionSuccess();
}

unsigned LeafWeight(const HuffmanModel& m, int symbol) { return m.Freq[m.Parent[symbol + LeafBase]]; }

HuffmanModel StartModel() {
  HuffmanModel m;
  HuffmanStart(m);
  return m;
}

struct StartCodeCase {
  int symbol;
  const char* bits;
};

constexpr StartCodeCase kStartCodes[] = {
    {0x74, "00000000"},  {0x75, "00000001"},  {0xFF, "10001011"},  {256, "10001100"},
    {257, "10001101"},   {313, "11000101"},   {0x00, "110001100"}, {0x01, "110001101"},
    {0x41, "111001101"}, {0x61, "111101101"}, {0x73, "111111111"},
};

TEST(HuffmanStartState, TreeIsSoundAndRootWeighs314) {
  const HuffmanModel m = StartModel();
  EXPECT_TRUE(TreeIsSound(m));
  EXPECT_EQ(m.Freq[RootNode], 314);
}

TEST(HuffmanStartState, CodeOfGivesTheListedCodes) {
  const HuffmanModel m = StartModel();
  for (const auto& c : kStartCodes) EXPECT_EQ(CodeString(m, c.symbol), c.bits) << "symbol " << c.symbol;
}

TEST(HuffmanStartState, ListedBitsDecodeToTheirSymbolUsingExactlyThoseBits) {
  for (const auto& c : kStartCodes) {
    HuffmanModel m = StartModel();
    size_t used = 0;
    // Trailing bits must stay unread.
    EXPECT_EQ(DecodeFromBits(m, std::string(c.bits) + "1010", used), c.symbol) << c.bits;
    EXPECT_EQ(used, std::string(c.bits).size()) << c.bits;
  }
}

TEST(HuffmanStartState, EightBitCodesForSymbolsFrom116NineBitBelow) {
  const HuffmanModel m = StartModel();
  int eight = 0;
  int nine = 0;
  for (int s = 0; s < SymbolCount; ++s) {
    const SymbolCode code = CodeOf(m, s);
    if (code.length == 8) ++eight;
    if (code.length == 9) ++nine;
    if (s >= 116) {
      EXPECT_EQ(code.length, 8) << s;
      EXPECT_EQ(code.bits, static_cast<uint32_t>(s - 116)) << s;
    } else {
      EXPECT_EQ(code.length, 9) << s;
      EXPECT_EQ(code.bits, static_cast<uint32_t>(396 + s)) << s;
    }
  }
  EXPECT_EQ(eight, 198);
  EXPECT_EQ(nine, 116);
}

TEST(HuffmanUpdate, ZeroBitsFromStartTradeSymbol0x74WithTheLastWeightOneLeaf) {
  HuffmanModel m = StartModel();
  size_t used = 0;
  ASSERT_EQ(DecodeFromBits(m, "00000000", used), 0x74);
  EXPECT_TRUE(TreeIsSound(m));
  // The exchange goes to the end of the run of weight 1 (position 313), not
  // its start (position 117).
  EXPECT_EQ(m.Parent[0x74 + LeafBase], 313);
  EXPECT_EQ(m.Parent[313 + LeafBase], 116);
  EXPECT_EQ(m.Parent[0x75 + LeafBase], 117);
  EXPECT_EQ(LeafWeight(m, 0x74), 2u);
  EXPECT_EQ(CodeString(m, 0x74), "11000101");
  EXPECT_EQ(CodeString(m, 313), "00000000");

  HuffmanModel again = m;
  EXPECT_EQ(DecodeFromBits(again, "00000000", used), 313);
  EXPECT_EQ(used, 8u);
}

TEST(HuffmanUpdate, SixTimes0x41ConsumesTheExpectedCodes) {
  const char* const codes[] = {"111001101", "11000101", "1100001", "1100010", "101111", "110000"};
  HuffmanModel m = StartModel();
  for (const char* code : codes) {
    EXPECT_EQ(CodeString(m, 0x41), code);
    HuffmanModel walker = m;
    size_t used = 0;
    EXPECT_EQ(DecodeFromBits(walker, std::string(code) + "0000000000", used), 0x41) << code;
    EXPECT_EQ(used, std::string(code).size()) << code;
    m = walker;
    EXPECT_TRUE(TreeIsSound(m));
  }
  EXPECT_EQ(LeafWeight(m, 0x41), 7u);
  EXPECT_EQ(m.Freq[RootNode], 320);
}

TEST(HuffmanRebuild, FirstRebuildAtSymbol32455) {
  HuffmanModel m = StartModel();
  // 32,454 symbols through the decoding walk, each with its current code.
  for (int n = 0; n < 32454; ++n) {
    const std::string code = CodeString(m, 0x41);
    size_t used = 0;
    ASSERT_EQ(DecodeFromBits(m, code, used), 0x41) << "symbol " << n;
    ASSERT_EQ(used, code.size());
  }
  ASSERT_TRUE(TreeIsSound(m));
  EXPECT_EQ(LeafWeight(m, 0x41), 32455u);
  EXPECT_EQ(m.Freq[RootNode], FreqLimit);

  HuffmanModel rebuilt = m;
  HuffmanRebuild(rebuilt);
  EXPECT_TRUE(TreeIsSound(rebuilt));
  EXPECT_EQ(LeafWeight(rebuilt, 0x41), 16228u);
  EXPECT_EQ(rebuilt.Freq[RootNode], 16541u);
  for (int s = 0; s < SymbolCount; ++s) {
    if (s == 0x41) continue;
    EXPECT_EQ(LeafWeight(rebuilt, s), 1u) << s;
  }

  // The 32,455th update rebuilds first, then counts.
  HuffmanUpdate(m, 0x41);
  EXPECT_TRUE(TreeIsSound(m));
  EXPECT_EQ(LeafWeight(m, 0x41), 16229u);
  EXPECT_EQ(m.Freq[RootNode], 16542u);
}

TEST(HuffmanRebuild, JoinedNodeGoesAfterEveryNodeOfEqualWeight) {
  // Leaves 0 and 1 halve to 1, the other 312 to 2. The first joined node
  // (weight 2) must land after all the weight-2 leaves, at position 314.
  HuffmanModel m = StartModel();
  for (int x = 0; x < SymbolCount; ++x) m.Freq[x] = x < 2 ? 1 : 4;
  for (int x = SymbolCount; x < NodeCount; ++x) {
    m.Child[x] = 0;  // internal: the rebuild looks only at which positions hold leaves
    m.Freq[x] = 4;
  }
  HuffmanRebuild(m);
  ASSERT_TRUE(TreeIsSound(m));
  EXPECT_EQ(m.Child[314], 0);
  EXPECT_EQ(m.Freq[314], 2);
  for (int x = 2; x < SymbolCount; ++x) EXPECT_GE(m.Child[x], LeafBase) << x;
  // The second join (two weight-2 leaves, weight 4) also follows the first.
  EXPECT_EQ(m.Child[315], 2);
  EXPECT_EQ(m.Freq[315], 4);
}

TEST(HuffmanRebuild, AllWeightOneGivesTheStartState) {
  const HuffmanModel start = StartModel();
  HuffmanModel m = start;
  HuffmanRebuild(m);
  for (int x = 0; x < NodeCount; ++x) {
    EXPECT_EQ(m.Freq[x], start.Freq[x]) << x;
    EXPECT_EQ(m.Child[x], start.Child[x]) << x;
  }
  for (int x = 0; x < NodeCount + SymbolCount; ++x) EXPECT_EQ(m.Parent[x], start.Parent[x]) << x;
}

// The rebuild as the rule reads: each joined node inserted after every node
// of weight <= its own, the nodes above it shifted up by one.
HuffmanModel RebuildByInsertion(HuffmanModel m) {
  int j = 0;
  for (int x = 0; x < NodeCount; ++x) {
    if (m.Child[x] >= LeafBase) {
      m.Freq[j] = static_cast<uint16_t>((m.Freq[x] + 1) / 2);
      m.Child[j] = m.Child[x];
      ++j;
    }
  }
  for (int i = 0; j < NodeCount; ++j, i += 2) {
    const unsigned f = m.Freq[i] + m.Freq[i + 1];
    int k = j;
    while (f < m.Freq[k - 1]) --k;
    for (int x = j; x > k; --x) {
      m.Freq[x] = m.Freq[x - 1];
      m.Child[x] = m.Child[x - 1];
    }
    m.Freq[k] = static_cast<uint16_t>(f);
    m.Child[k] = static_cast<uint16_t>(i);
  }
  for (int x = 0; x < NodeCount; ++x) {
    const unsigned v = m.Child[x];
    m.Parent[v] = static_cast<uint16_t>(x);
    if (v < static_cast<unsigned>(LeafBase)) m.Parent[v + 1] = static_cast<uint16_t>(x);
  }
  return m;
}

::testing::AssertionResult SameModel(const HuffmanModel& a, const HuffmanModel& b) {
  for (int x = 0; x <= NodeCount; ++x)
    if (a.Freq[x] != b.Freq[x]) return ::testing::AssertionFailure() << "Freq differs at " << x;
  for (int x = 0; x < NodeCount; ++x)
    if (a.Child[x] != b.Child[x]) return ::testing::AssertionFailure() << "Child differs at " << x;
  for (int x = 0; x < NodeCount + SymbolCount; ++x)
    if (a.Parent[x] != b.Parent[x]) return ::testing::AssertionFailure() << "Parent differs at " << x;
  return ::testing::AssertionSuccess();
}

struct RebuildCase {
  const char* name;
  uint32_t seed;
  double skew;  // geometric parameter, as in kRandomRuns below
};

constexpr RebuildCase kRebuildCases[] = {
    {"near_uniform", 11, 0.005},
    {"skewed", 12, 0.1},
    {"one_dominant", 13, 0.6},
};

// Models met along random runs, many with runs of equal weight where the
// tie-break decides, rebuilt both ways.
TEST(HuffmanRebuild, PlacesJoinedNodesAsInsertionDoes) {
  for (const RebuildCase& c : kRebuildCases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.seed);
    std::geometric_distribution<int> pick(c.skew);
    HuffmanModel m = StartModel();
    for (int n = 0; n < 60000; ++n) {
      if (n % 1000 == 0 || m.Freq[RootNode] == FreqLimit) {
        HuffmanModel rebuilt = m;
        HuffmanRebuild(rebuilt);
        ASSERT_TRUE(SameModel(rebuilt, RebuildByInsertion(m))) << "after " << n << " symbols";
      }
      HuffmanUpdate(m, pick(rng) % SymbolCount);
    }
  }
}

struct RandomRunCase {
  const char* name;
  uint32_t seed;
  double skew;  // geometric parameter: higher gives a few symbols most of the weight
  int minRebuilds;
};

constexpr RandomRunCase kRandomRuns[] = {
    {"near_uniform", 1, 0.01, 3},
    {"skewed", 2, 0.2, 3},
    {"one_dominant", 3, 0.7, 3},
};

class HuffmanRandomRun : public ::testing::TestWithParam<RandomRunCase> {};
HZL_PRINT_CASE_AS(RandomRunCase, name)

// Random symbols encoded with their current code and decoded back, with the
// invariants checked after every step and across several rebuilds.
TEST_P(HuffmanRandomRun, InvariantsHoldAndCodesRoundTrip) {
  const RandomRunCase& c = GetParam();
  std::mt19937 rng(c.seed);
  std::geometric_distribution<int> pick(c.skew);
  std::uniform_int_distribution<int> shuffle(0, SymbolCount - 1);
  const int offset = shuffle(rng);
  HuffmanModel m = StartModel();
  int rebuilds = 0;
  for (int n = 0; rebuilds < c.minRebuilds || n < 40000; ++n) {
    ASSERT_LT(n, 200000) << "no rebuild in sight";
    const int symbol = (pick(rng) + offset) % SymbolCount;
    const std::string code = CodeString(m, symbol);
    ASSERT_GE(code.size(), 1u);
    const bool rebuildDue = m.Freq[RootNode] == FreqLimit;
    const unsigned rootBefore = m.Freq[RootNode];
    size_t used = 0;
    ASSERT_EQ(DecodeFromBits(m, code, used), symbol) << "step " << n;
    ASSERT_EQ(used, code.size()) << "step " << n;
    if (rebuildDue) {
      ++rebuilds;
      ASSERT_LT(m.Freq[RootNode], rootBefore);
    } else {
      ASSERT_EQ(m.Freq[RootNode], rootBefore + 1) << "step " << n;
    }
    ASSERT_TRUE(TreeIsSound(m)) << "step " << n;
  }
  EXPECT_GE(rebuilds, c.minRebuilds);
}

INSTANTIATE_TEST_SUITE_P(Runs, HuffmanRandomRun, ::testing::ValuesIn(kRandomRuns),
                         [](const auto& p) { return std::string(p.param.name); });

// The exchange step's search, eight positions at a time, against a plain
// scan: runs that end inside the first eight, on a multiple of eight, just
// past one, and at the sentinel; and with the heaviest weights an update can
// meet (k up to 0x7FFF, the weights after the run up to 0x7FFF + 1, the
// root's).
struct RunCase {
  const char* name;
  unsigned from;    // the first position of the run (weight below k)
  unsigned length;  // positions from `from` on that weigh below k
  unsigned k = 1000;
};

const RunCase kRuns[] = {
    {"one_position", 400, 1},        {"seven", 400, 7},         {"eight", 400, 8},
    {"nine", 400, 9},                {"sixteen", 300, 16},      {"seventeen", 300, 17},
    {"up_to_the_root", 500, 126},    {"up_to_the_sentinel", 600, 27}, {"from_the_bottom", 0, 200},
    {"heaviest_weights", 590, 13, 0x7FFF},  {"heaviest_to_the_sentinel", 610, 17, 0x7FFF},
    // The root and the sentinel (0xFFFF, the one weight with the top bit
    // set) inside the last eight positions compared at once.
    {"heaviest_up_to_the_root_in_one_look", 618, 8, 0x7FFE},
    {"heaviest_up_to_the_sentinel_in_one_look", 619, 8, 0x7FFF},
};

TEST(HuffmanExchange, FindsTheLastPositionOfTheRunAsAScanDoes) {
  for (const RunCase& c : kRuns) {
    SCOPED_TRACE(c.name);
    HuffmanModel m = StartModel();
    const unsigned k = c.k;
    for (unsigned x = 0; x < static_cast<unsigned>(NodeCount); ++x) {
      const bool inRun = x >= c.from && x < c.from + c.length;
      const unsigned after = x + 1 < static_cast<unsigned>(NodeCount) ? k : k + 1;  // the root k + 1
      m.Freq[x] = static_cast<uint16_t>(x < c.from ? 1 : inRun ? k - 1 : after);
    }
    unsigned scan = c.from;
    while (m.Freq[scan + 1] < k) ++scan;
    ASSERT_EQ(scan, c.from + c.length - 1);
    EXPECT_EQ(HuffmanLastBelow(m, c.from, k), scan);
    // Each way of counting, whichever the build uses: the 32-bit target
    // takes the words of 32 bits, x86-64 the vector.
    EXPECT_EQ(HuffmanLastBelowByWords<uint32_t>(m, c.from, k), scan);
    EXPECT_EQ(HuffmanLastBelowByWords<uint64_t>(m, c.from, k), scan);
#if defined(__SSE2__)
    EXPECT_EQ(HuffmanLastBelowByVector(m, c.from, k), scan);
#endif
  }
}

}  // namespace
