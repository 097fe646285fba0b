#include "tree_match_finder.h"

#include <algorithm>

TreeMatchFinder::TreeMatchFinder(const TextWindow& window, int maxDepth)
    : WindowPositions(window, kHash3Bits, kHash4Bits, 2 * (kSlotMask + 1)), maxDepth_(maxDepth) {
  static_assert(TextWindow::kBaseStep % (kSlotMask + 1) == 0, "the window moves by whole slot periods");
}

int TreeMatchFinder::FindAndInsert(size_t pos, int maxLength, Match* out) { return Walk<true>(pos, maxLength, out); }

void TreeMatchFinder::Skip(size_t pos) {
  Walk<false>(pos, static_cast<int>(std::min<size_t>(MaxMatch, window_.End() - pos)), nullptr);
}

// Walks down from the root of pos's tree, comparing pos with each node, and
// rebuilds the path around pos as the new root: nodes smaller than pos go to
// its left subtree, greater ones to its right. `smallerLength` and
// `greaterLength` are how many bytes pos shares with the nearest bounds on
// either side, so every node below them shares at least the lesser of the two
// and the comparison starts there. A node equal to pos for all `maxLength`
// bytes is replaced by pos, which is nearer.
template <bool kReport>
int TreeMatchFinder::Walk(size_t textPos, int maxLength, Match* out) {
  const size_t end = window_.End();
  if (textPos + MinMatch > end) return 0;
  Follow();
  const size_t pos = textPos - origin_;
  const uint8_t* const text = window_.Data();
  const uint8_t* const here = text + pos;
  int32_t* const children = links_.data();
  int best = MinMatch - 1;
  int count = 0;

  int32_t& newest3 = head3_[MatchHash(LeadingBytes3(here), kHash3Bits)];
  const int32_t nearest = newest3;
  newest3 = static_cast<int32_t>(pos);
  if (kReport && nearest >= 0 && pos - static_cast<size_t>(nearest) <= static_cast<size_t>(RingSize)) {
    const int length = CommonPrefix(text + nearest, here, std::min(maxLength, 4));
    if (length >= MinMatch) {
      // A fourth byte in common too makes this a match the tree will report.
      if (length == 3 || maxLength == 3) {
        best = 3;
        out[count++] = {3, static_cast<int>(pos - static_cast<size_t>(nearest))};
      }
    }
  }
  if (textPos + 4 > end) return count;

  int32_t& root = head4_[MatchHash(LeadingBytes4(here), kHash4Bits)];
  int32_t node = root;
  root = static_cast<int32_t>(pos);

  const size_t slot = (pos & kSlotMask) * 2;
  int32_t* smallerLink = children + slot;       // where the next node smaller than pos hangs
  int32_t* greaterLink = children + slot + 1;   // where the next node greater than pos hangs
  int smallerLength = 0, greaterLength = 0;
  for (int depth = maxDepth_;; --depth) {
    if (node < 0 || depth == 0 || pos - static_cast<size_t>(node) > static_cast<size_t>(RingSize)) {
      *smallerLink = *greaterLink = -1;
      return count;
    }
    const size_t distance = pos - static_cast<size_t>(node);
    int32_t* const pair = children + (static_cast<size_t>(node) & kSlotMask) * 2;
    const uint8_t* const there = text + node;
    int length = std::min(smallerLength, greaterLength);
    length += CommonPrefix(there + length, here + length, maxLength - length);
    if (length > best) {
      best = length;
      if (kReport) out[count++] = {length, static_cast<int>(distance)};
    }
    if (length == maxLength) {
      // Equal as far as we look: pos takes over the node's subtrees.
      *smallerLink = pair[0];
      *greaterLink = pair[1];
      return count;
    }
    if (there[length] < here[length]) {
      *smallerLink = node;
      smallerLink = pair + 1;
      node = *smallerLink;
      smallerLength = length;
    } else {
      *greaterLink = node;
      greaterLink = pair;
      node = *greaterLink;
      greaterLength = length;
    }
  }
}
