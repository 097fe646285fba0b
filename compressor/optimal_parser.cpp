// The optimal parser: a forward shortest-path search over each block, every
// edge a literal or a match priced from the adaptive model.
//
// The model changes after every symbol, so no static price is exact. A block
// is first parsed with the prices the model has as the block starts. Further
// passes price each stretch of the block from the model as the previous parse
// leaves it there, so the drift inside the block, a rebuild's halving
// included, is priced where it happens; each candidate parse is run through a
// copy of the real model to count its exact bits, and the smallest is kept.
// Only the tokens that start inside the block are written; the MaxMatch bytes
// after it are parsed too, so a match may run across the edge.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "format/lzh_format.h"
#include "tree_match_finder.h"
#include "parsers.h"
#include "symbol_prices.h"

namespace {

// Prices are in sixteenths of a bit, so fractional prices keep their fraction.
constexpr uint32_t kPriceScale = 16;

// A stretch of 2^kStretchBits bytes shares one set of prices in the passes
// that follow the first: fine enough to follow the model's drift, coarse
// enough that reading prices off the tree costs little beside the parse.
constexpr int kStretchBits = 8;

struct Prices {
  uint32_t literal[256];
  uint32_t length[MaxMatch + 1];  // the length symbol's code; index = match length
  uint32_t position[kPositionClassCount];

  // A symbol is priced halfway between its code length now and the
  // information its weight carries, log2(root / weight). The code length is
  // what the next use costs; the weight says where the code is heading as
  // the tree adapts, and tells apart symbols that share a length.
  void From(const HuffmanModel& model) {
    uint8_t lengths[SymbolCount];
    CodeLengths(model, lengths);
    const double root = model.Freq[RootNode];
    for (int s = 0; s < SymbolCount; ++s) {
      const double weight = model.Freq[model.Parent[s + LeafBase]];
      const double bits = (std::log2(root / weight) + lengths[s]) / 2;
      const uint32_t price = static_cast<uint32_t>(bits * kPriceScale + 0.5);
      if (s < 256) {
        literal[s] = price;
      } else {
        length[s - MatchSymbolBase] = price;
      }
    }
    for (int c = 0; c < kPositionClassCount; ++c)
      position[c] = static_cast<uint32_t>(kPositionTables.lengthOf[0] + c + 6) * kPriceScale;
  }
};

class OptimalParser {
 public:
  OptimalParser(TextWindow& window, const OptimalSettings& settings, LzhEncoder& encoder, ProgressTicker& ticker)
      : window_(window),
        settings_(settings),
        encoder_(encoder),
        ticker_(ticker),
        finder_(window, settings.maxDepth),
        best_(static_cast<size_t>(settings.blockSize) + MaxMatch + 1) {
    window_.Keep(0, InitialRingPos + MaxMatch);
    for (size_t p = 0; p < static_cast<size_t>(InitialRingPos); ++p) finder_.Skip(p);
    listBase_ = searched_ = InitialRingPos;
    first_.push_back(0);
  }

  void Run() {
    const size_t end = window_.End();
    size_t start = InitialRingPos;
    std::vector<Token> best, candidate;
    while (start < end) {
      const size_t n = std::min<size_t>(static_cast<size_t>(settings_.blockSize) + MaxMatch, end - start);
      // The searches reach from the window behind the block to a match past
      // its overlap.
      window_.Keep(start, n + MaxMatch);
      SearchUpTo(start + n);

      const size_t stretchCount = (n >> kStretchBits) + 1;
      if (stretches_.size() < stretchCount) stretches_.resize(stretchCount);
      stretches_[0].From(encoder_.Model());
      std::fill(stretches_.begin() + 1, stretches_.begin() + static_cast<std::ptrdiff_t>(stretchCount), stretches_[0]);
      Parse(start, n, stretches_.data(), best);
      if (settings_.passes > 1) {
        uint64_t bestBits = Trace(best, start, n);
        for (int pass = 1; pass < settings_.passes; ++pass) {
          Parse(start, n, stretches_.data(), candidate);
          const uint64_t bits = Trace(candidate, start, n);
          if (bits < bestBits) {
            bestBits = bits;
            best.swap(candidate);
          }
        }
      }

      // Write the tokens that start inside the block (all of them at the end).
      const size_t limit = start + n == end ? n : static_cast<size_t>(settings_.blockSize);
      size_t offset = 0;
      for (const Token& t : best) {
        if (offset >= limit) break;
        if (t.distance == 0) {
          encoder_.Literal(window_[start + offset]);
        } else {
          encoder_.Match(t.length, t.distance);
        }
        offset += t.length;
      }
      start += offset;
      DropBefore(start);
      ticker_.Advance(start - InitialRingPos);
    }
  }

 private:
  // Finds the matches of every position below `end` not yet searched.
  void SearchUpTo(size_t end) {
    Match found[kMaxImprovingMatches];
    for (; searched_ < end; ++searched_) {
      if (searched_ >= skipUntil_) {
        const int room = static_cast<int>(std::min<size_t>(MaxMatch, window_.End() - searched_));
        const int count = finder_.FindAndInsert(searched_, room, found);
        pool_.insert(pool_.end(), found, found + count);
        if (count > 0 && found[count - 1].length >= settings_.takeAtOnce)
          skipUntil_ = searched_ + static_cast<size_t>(found[count - 1].length);
      } else {
        finder_.Skip(searched_);
      }
      first_.push_back(static_cast<uint32_t>(pool_.size()));
    }
  }

  // Runs a copy of the model over `tokens`, the parse of the n bytes from
  // `start`, and returns the exact bits they take. On the way, stretches_[k]
  // gets the prices of the model as it stands at the first token starting in
  // stretch k (at the end, for stretches no token starts in).
  uint64_t Trace(const std::vector<Token>& tokens, size_t start, size_t n) {
    HuffmanModel model = encoder_.Model();
    const uint8_t* const bytes = window_.At(start);
    uint64_t bits = 0;
    size_t offset = 0, nextStretch = 0;
    for (const Token& t : tokens) {
      for (; offset >= nextStretch << kStretchBits; ++nextStretch) stretches_[nextStretch].From(model);
      bits += CodedBits(model, &t, 1, bytes + offset);
      offset += t.length;
    }
    for (; nextStretch <= n >> kStretchBits; ++nextStretch) stretches_[nextStretch].From(model);
    return bits;
  }

  // Forgets the matches of positions below `pos`.
  void DropBefore(size_t pos) {
    const size_t k = pos - listBase_;
    const uint32_t offset = first_[k];
    pool_.erase(pool_.begin(), pool_.begin() + offset);
    first_.erase(first_.begin(), first_.begin() + static_cast<std::ptrdiff_t>(k));
    for (uint32_t& f : first_) f -= offset;
    listBase_ = pos;
  }

  // The cheapest parse of the n bytes from `start`, in order, offset i priced
  // by stretches[i >> kStretchBits].
  //
  // best_[k] holds the cheapest way found to cover the first k bytes, packed
  // as cost << 32 | last token's length << 16 | its distance, so one unsigned
  // minimum (branch-free) keeps it. Among equal costs the shorter last token
  // wins: the path that reaches k with the later start. On repetitive data,
  // where many parses tie, that keeps the odd-length token needed to fit the
  // block at the block's far end, which is not written, rather than at its
  // start.
  void Parse(size_t start, size_t n, const Prices* stretches, std::vector<Token>& tokens) {
    std::fill(best_.begin() + 1, best_.begin() + static_cast<std::ptrdiff_t>(n) + 1, ~uint64_t{0});
    best_[0] = 0;
    uint64_t* const best = best_.data();
    const uint8_t* const bytes = window_.At(start);
    const uint32_t* const first = first_.data() + (start - listBase_);
    const Match* const pool = pool_.data();
    for (size_t i = 0; i < n; ++i) {
      const Prices& prices = stretches[i >> kStretchBits];
      const uint64_t here = best[i] >> 32;
      const uint64_t literal = (here + prices.literal[bytes[i]]) << 32 | uint64_t{1} << 16;
      best[i + 1] = std::min(best[i + 1], literal);
      const Match* m = pool + first[i];
      const Match* const mEnd = pool + first[i + 1];
      const int room = static_cast<int>(std::min<size_t>(MaxMatch, n - i));
      int length = MinMatch;
      for (; m != mEnd; ++m) {
        const int cap = std::min(m->length, room);
        const uint64_t base = here + prices.position[PositionClass(m->distance)];
        const uint64_t distance = static_cast<uint64_t>(m->distance);
        for (; length <= cap; ++length) {
          const uint64_t c = (base + prices.length[length]) << 32 | static_cast<uint64_t>(length) << 16 | distance;
          uint64_t& target = best[i + static_cast<size_t>(length)];
          target = std::min(target, c);
        }
        if (cap < m->length) break;
      }
    }
    tokens.clear();
    for (size_t k = n; k > 0;) {
      const Token t{static_cast<uint16_t>(best[k] >> 16), static_cast<uint16_t>(best[k])};
      tokens.push_back(t.length == 1 ? Token{1, 0} : t);
      k -= t.length;
    }
    std::reverse(tokens.begin(), tokens.end());
  }

  TextWindow& window_;
  const OptimalSettings& settings_;
  LzhEncoder& encoder_;
  ProgressTicker& ticker_;
  TreeMatchFinder finder_;

  // Matches of positions listBase_ .. searched_ - 1: those of position p are
  // pool_[first_[p - listBase_]] up to pool_[first_[p - listBase_ + 1]].
  std::vector<Match> pool_;
  std::vector<uint32_t> first_;
  size_t listBase_ = 0;
  size_t searched_ = 0;
  size_t skipUntil_ = 0;

  std::vector<uint64_t> best_;
  std::vector<Prices> stretches_;  // prices per stretch of the block being parsed
};

}  // namespace

void ParseOptimal(TextWindow& window, const OptimalSettings& settings, LzhEncoder& encoder,
                  ProgressTicker& ticker) {
  OptimalParser(window, settings, encoder, ticker).Run();
}
