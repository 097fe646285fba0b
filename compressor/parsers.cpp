#include "parsers.h"

#include <algorithm>

#include "format/lzh_format.h"
#include "hash_chain_finder.h"
#include "symbol_prices.h"

namespace {

// Bytes one step of the greedy or lazy parse reads from its position on: a
// match, the match one byte later, and the positions a match covers inserted
// (each reading a few bytes further), then the next match.
constexpr size_t kStepAhead = 2 * MaxMatch + 8;

int Room(const TextWindow& window, size_t pos) {
  return static_cast<int>(std::min<size_t>(MaxMatch, window.End() - pos));
}

void InsertWindowFill(HashChainFinder& finder) { finder.InsertRange(0, InitialRingPos); }

}  // namespace

void ParseGreedy(TextWindow& window, const GreedySettings& settings, LzhEncoder& encoder,
                 ProgressTicker& ticker) {
  HashChainFinder finder(window, settings.maxChain);
  const size_t end = window.End();
  window.Keep(0, InitialRingPos + kStepAhead);
  InsertWindowFill(finder);
  size_t pos = InitialRingPos;
  while (pos < end) {
    window.Keep(pos, kStepAhead);
    const Match m = finder.Longest(pos, Room(window, pos));
    if (m.length >= MinMatch) {
      encoder.Match(m.length, m.distance);
      finder.InsertRange(pos, pos + static_cast<size_t>(m.length));
      pos += static_cast<size_t>(m.length);
    } else {
      encoder.Literal(window[pos]);
      finder.Insert(pos);
      ++pos;
    }
    ticker.Advance(pos - InitialRingPos);
  }
}

void ParseLazy(TextWindow& window, const LazySettings& settings, LzhEncoder& encoder,
               ProgressTicker& ticker) {
  constexpr size_t kRepriceEvery = 1024;
  HashChainFinder finder(window, settings.maxChain);
  const size_t textEnd = window.End();
  window.Keep(0, InitialRingPos + kStepAhead);
  InsertWindowFill(finder);

  uint8_t prices[SymbolCount];
  size_t nextReprice = 0;
  auto literals = [&](size_t from, size_t to) {
    int bits = 0;
    for (size_t p = from; p < to; ++p) bits += prices[window[p]];
    return bits;
  };
  auto matchBits = [&](const Match& m) { return prices[m.length + MatchSymbolBase] + PositionBits(m.distance); };
  // Whether a literal at `at` followed by `next` beats `current` at `at`.
  // Only a longer match, or one as long but in a cheaper distance class, is a
  // candidate: deferring for an equal one would just shift the same run of
  // matches by a byte. Both choices are priced over the same span, up to where
  // `next` ends; the bytes `current` leaves uncovered count as literals.
  auto deferPays = [&](const Match& current, const Match& next, size_t at) {
    const bool better = next.length > current.length ||
                        (next.length == current.length && PositionClass(next.distance) < PositionClass(current.distance));
    if (!better) return false;
    const size_t endCurrent = at + static_cast<size_t>(current.length);
    const size_t endNext = at + 1 + static_cast<size_t>(next.length);
    const size_t end = std::max(endCurrent, endNext);
    const int costCurrent = matchBits(current) + literals(endCurrent, end);
    const int costDeferred = prices[window[at]] + matchBits(next) + literals(endNext, end);
    return costDeferred < costCurrent;
  };

  size_t pos = InitialRingPos;
  Match current = pos < textEnd ? finder.Longest(pos, Room(window, pos)) : Match{};
  while (pos < textEnd) {
    window.Keep(pos, kStepAhead);
    if (pos >= nextReprice) {
      CodeLengths(encoder.Model(), prices);
      nextReprice = pos + kRepriceEvery;
    }
    if (current.length < MinMatch) {
      encoder.Literal(window[pos]);
      finder.Insert(pos);
      ++pos;
    } else {
      size_t inserted = pos;  // positions below this are in the finder
      if (current.length < settings.takeAtOnce && pos + 1 < textEnd) {
        finder.Insert(pos);
        inserted = pos + 1;
        const Match next = finder.Longest(pos + 1, Room(window, pos + 1));
        if (deferPays(current, next, pos)) {
          encoder.Literal(window[pos]);
          ++pos;
          current = next;
          ticker.Advance(pos - InitialRingPos);
          continue;
        }
      }
      encoder.Match(current.length, current.distance);
      finder.InsertRange(inserted, pos + static_cast<size_t>(current.length));
      pos += static_cast<size_t>(current.length);
    }
    current = pos < textEnd ? finder.Longest(pos, Room(window, pos)) : Match{};
    ticker.Advance(pos - InitialRingPos);
  }
}
