// The two match finders against a brute-force search: every match they
// report is real and within the written window, lists rise in length and
// distance, and with the search unbounded they find the nearest match of
// every length, also while the text window moves on under them.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "format/lzh_format.h"
#include "compressor/compress_streams.h"
#include "compressor/hash_chain_finder.h"
#include "compressor/text_window.h"
#include "compressor/tree_match_finder.h"
#include "support/synthetic_inputs.h"

namespace hzltest {
namespace {

using Bytes = std::vector<uint8_t>;

// The initial spaces, then `body`.
Bytes Windowed(const Bytes& body) {
  Bytes text(InitialRingPos + body.size(), RingFillByte);
  std::copy(body.begin(), body.end(), text.begin() + InitialRingPos);
  return text;
}

// Text over a small alphabet: many matches of every length.
Bytes SmallAlphabet(size_t size, uint64_t seed) {
  Rng rng(seed);
  Bytes out;
  while (out.size() < size) {
    if (rng.Below(3) == 0 && out.size() > 100) {
      // Copy an earlier stretch, sometimes from beyond the window.
      const size_t from = out.size() - 1 - rng.Below(static_cast<uint32_t>(std::min<size_t>(out.size() - 1, 6000)));
      const size_t length = 3 + rng.Below(80);
      for (size_t k = 0; k < length; ++k) out.push_back(out[from + k]);
    } else {
      out.push_back(static_cast<uint8_t>('a' + rng.Below(4)));
    }
  }
  out.resize(size);
  return out;
}

// For each length 3..maxLength, the nearest distance with a match at least
// that long (0 when there is none), by trying every distance.
std::vector<int> NearestByLength(const Bytes& text, size_t pos, int maxLength) {
  std::vector<int> nearest(static_cast<size_t>(maxLength) + 1, 0);
  const size_t farthest = std::min<size_t>(RingSize, pos);
  const uint8_t* const here = text.data() + pos;
  for (size_t d = 1; d <= farthest; ++d) {
    const uint8_t* const there = here - d;
    if (there[0] != here[0]) continue;
    int length = 0;
    while (length < maxLength && there[length] == here[length]) ++length;
    for (int l = MinMatch; l <= length; ++l) {
      if (nearest[static_cast<size_t>(l)] == 0) nearest[static_cast<size_t>(l)] = static_cast<int>(d);
    }
  }
  return nearest;
}

// Checks one reported list at `pos`. With `exact`, every length of four or
// more must come with its nearest distance, and a reported length 3 too;
// that brute-force comparison runs at every fourth position, which still
// meets every situation many times over.
void CheckList(const Bytes& text, size_t pos, int maxLength, const Match* list, int count, bool exact) {
  for (int i = 0; i < count; ++i) {
    const Match& m = list[i];
    ASSERT_GE(m.length, MinMatch) << "at " << pos;
    ASSERT_LE(m.length, maxLength) << "at " << pos;
    ASSERT_GE(m.distance, 1) << "at " << pos;
    ASSERT_LE(static_cast<size_t>(m.distance), std::min<size_t>(RingSize, pos)) << "at " << pos;
    for (int k = 0; k < m.length; ++k) {
      ASSERT_EQ(text[pos - static_cast<size_t>(m.distance) + static_cast<size_t>(k)], text[pos + static_cast<size_t>(k)])
          << "not a match at " << pos;
    }
    if (i > 0) {
      ASSERT_GT(m.length, list[i - 1].length) << "at " << pos;
      ASSERT_GT(m.distance, list[i - 1].distance) << "at " << pos;
    }
  }
  if (!exact || pos % 4 != 0) return;
  // For each length, the nearest distance the list offers: that of its first
  // entry at least so long.
  const std::vector<int> nearest = NearestByLength(text, pos, maxLength);
  for (int l = 4; l <= maxLength; ++l) {
    int offered = 0;
    for (int i = 0; i < count && offered == 0; ++i) {
      if (list[i].length >= l) offered = list[i].distance;
    }
    ASSERT_EQ(offered, nearest[static_cast<size_t>(l)]) << "length " << l << " at " << pos;
  }
  // Three-byte matches come from a table of the newest position per hash,
  // which a colliding string can hide; one that is reported is the nearest.
  if (count > 0 && list[0].length == MinMatch) {
    ASSERT_EQ(list[0].distance, nearest[MinMatch]) << "at " << pos;
  }
}

// The finders see the text through a window that reads little ahead, so it
// moves on every few thousand bytes and the finders renumber their tables.
constexpr size_t kReadAhead = 4096;

// The input of a case as a finder sees it.
struct WindowOver {
  explicit WindowOver(const Bytes& body) : source(body.data(), body.size()), window(source, body.size(), kReadAhead) {}
  // Holds `pos` with the window behind it and a match ahead.
  void Keep(size_t pos) { window.Keep(pos, MaxMatch + 1); }
  MemorySource source;
  TextWindow window;
};

struct FinderCase {
  const char* name;
  Bytes body;
};

std::vector<FinderCase> Cases() {
  return {
      {"small alphabet", SmallAlphabet(9000, 1)},  // with the spaces, past the reuse of tree slots
      {"text", MakeText(6000, 2)},
      {"runs", Bytes(5000, 'z')},
      {"spaces at the start", Bytes(300, ' ')},
      {"small alphabet, long", SmallAlphabet(120000, 3)},  // many moves of the window
  };
}

// Runs every case's text through the finders `make(window)` returns:
// fill(finders, p) for each position of the spaces in front, then for each
// position after them search(finders, text, pos, maxLength, list), which
// inserts pos and returns the number of matches it wrote to list; CheckList
// checks them (`exact`: every improving match must be there). The window
// holds each position in turn. Stops at the first failure.
template <typename Make, typename Fill, typename Search>
void CheckListsAtEveryPosition(bool exact, Make make, Fill fill, Search search) {
  for (const FinderCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Bytes text = Windowed(c.body);
    WindowOver in(c.body);
    auto finders = make(in.window);
    for (size_t p = 0; p < static_cast<size_t>(InitialRingPos); ++p) {
      in.Keep(p);
      fill(finders, p);
    }
    Match list[kMaxImprovingMatches];
    for (size_t pos = InitialRingPos; pos < text.size(); ++pos) {
      in.Keep(pos);
      const int maxLength = static_cast<int>(std::min<size_t>(MaxMatch, text.size() - pos));
      const int count = search(finders, text, pos, maxLength, list);
      if (::testing::Test::HasFailure()) return;
      ASSERT_NO_FATAL_FAILURE(CheckList(text, pos, maxLength, list, count, exact));
    }
  }
}

TEST(TreeMatchFinder, UnboundedFindsTheNearestMatchOfEveryLength) {
  CheckListsAtEveryPosition(
      true, [](const TextWindow& window) { return TreeMatchFinder(window, 1 << 20); },
      [](TreeMatchFinder& finder, size_t p) { finder.Skip(p); },
      [](TreeMatchFinder& finder, const Bytes&, size_t pos, int maxLength, Match* list) {
        return finder.FindAndInsert(pos, maxLength, list);
      });
}

TEST(HashChainFinder, UnboundedChainFindsTheNearestMatchOfEveryLength) {
  CheckListsAtEveryPosition(
      true, [](const TextWindow& window) { return HashChainFinder(window, 1 << 20); },
      [](HashChainFinder& finder, size_t p) { finder.Insert(p); },
      [](HashChainFinder& finder, const Bytes&, size_t pos, int maxLength, Match* list) {
        const int count = finder.Improving(pos, maxLength, list);
        // Longest gives the last, longest entry of the list.
        const Match longest = finder.Longest(pos, maxLength);
        EXPECT_EQ(longest.length, count ? list[count - 1].length : 0);
        EXPECT_EQ(longest.distance, count ? list[count - 1].distance : 0);
        finder.Insert(pos);
        return count;
      });
}

// Shallow searches may miss matches, but never report a false one, and
// searching only some positions (the rest skipped) keeps the trees sound.
TEST(MatchFinders, BoundedSearchesReportOnlyRealMatches) {
  struct Shallow {
    TreeMatchFinder tree;
    HashChainFinder chain;
  };
  CheckListsAtEveryPosition(
      false,
      [](const TextWindow& window) { return Shallow{TreeMatchFinder(window, 4), HashChainFinder(window, 2)}; },
      [](Shallow& f, size_t p) {
        f.tree.Skip(p);
        f.chain.Insert(p);
      },
      [](Shallow& f, const Bytes& text, size_t pos, int maxLength, Match* list) {
        if (pos % 3 == 0) {
          f.tree.Skip(pos);
        } else {
          const int count = f.tree.FindAndInsert(pos, maxLength, list);
          CheckList(text, pos, maxLength, list, count, false);
        }
        const int count = f.chain.Improving(pos, maxLength, list);
        f.chain.Insert(pos);
        return count;
      });
}

}  // namespace
}  // namespace hzltest
