#include "hash_chain_finder.h"

HashChainFinder::HashChainFinder(const TextWindow& window, int maxChain)
    : WindowPositions(window, kHash3Bits, kHash4Bits, kChainMask + 1), maxChain_(maxChain) {
  static_assert(TextWindow::kBaseStep % (kChainMask + 1) == 0, "the window moves by whole chain periods");
}

void HashChainFinder::InsertRange(size_t from, size_t to) {
  Follow();
  const size_t end = window_.End();
  const uint8_t* const text = window_.Data();
  for (size_t pos = from; pos < to; ++pos) {
    // Positions too near the end to start a string stay out, as do all after them.
    if (pos + 3 > end) return;
    const size_t at = pos - origin_;
    head3_[MatchHash(LeadingBytes3(text + at), kHash3Bits)] = static_cast<int32_t>(at);
    if (pos + 4 > end) return;
    const uint32_t h = MatchHash(LeadingBytes4(text + at), kHash4Bits);
    links_[at & kChainMask] = head4_[h];
    head4_[h] = static_cast<int32_t>(at);
  }
}

// Calls onLonger(length, distance) for each match longer than all nearer
// ones: first the nearest 3-byte string, then the chain of 4-byte strings from
// the nearest outwards.
template <typename OnLonger>
void HashChainFinder::Search(size_t textPos, int maxLength, OnLonger&& onLonger) {
  static_assert(MinMatch == 3, "the finder's first table holds 3-byte strings");
  if (maxLength < MinMatch || textPos + MinMatch > window_.End()) return;
  Follow();
  const size_t pos = textPos - origin_;
  const uint8_t* const text = window_.Data();
  const int32_t* const prev = links_.data();
  const uint8_t* const here = text + pos;
  int best = MinMatch - 1;
  const int32_t nearest = head3_[MatchHash(LeadingBytes3(here), kHash3Bits)];
  if (nearest >= 0 && pos - static_cast<size_t>(nearest) <= static_cast<size_t>(RingSize)) {
    const int length = CommonPrefix(text + nearest, here, maxLength);
    if (length >= MinMatch) {
      best = length;
      onLonger(length, static_cast<int>(pos - static_cast<size_t>(nearest)));
      if (length == maxLength) return;
    }
  }
  if (maxLength < 4) return;
  int32_t candidate = head4_[MatchHash(LeadingBytes4(here), kHash4Bits)];
  for (int steps = maxChain_; candidate >= 0 && steps > 0; --steps) {
    const size_t distance = pos - static_cast<size_t>(candidate);
    if (distance > static_cast<size_t>(RingSize)) break;
    const uint8_t* there = text + candidate;
    // Only a match that beats `best` matters, so its byte at `best` must agree.
    if (there[best] == here[best]) {
      const int length = CommonPrefix(there, here, maxLength);
      if (length > best) {
        best = length;
        onLonger(length, static_cast<int>(distance));
        if (length == maxLength) break;
      }
    }
    const int32_t next = prev[static_cast<size_t>(candidate) & kChainMask];
    if (next >= candidate) break;  // the link was overwritten by a newer position
    candidate = next;
  }
}

Match HashChainFinder::Longest(size_t pos, int maxLength) {
  Match best;
  Search(pos, maxLength, [&best](int length, int distance) { best = {length, distance}; });
  return best;
}

int HashChainFinder::Improving(size_t pos, int maxLength, Match* out) {
  int count = 0;
  Search(pos, maxLength, [&](int length, int distance) { out[count++] = {length, distance}; });
  return count;
}
