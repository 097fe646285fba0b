#pragma once
// The tables of text positions both match finders keep over the text window:
// the newest position per 3-byte hash, the head per 4-byte hash (of a chain
// or of a tree) and the links per slot (a chain's next position or a tree's
// two subtrees). They hold positions counted from the window's first byte,
// so they stay small whatever the input's length.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text_window.h"

class WindowPositions {
 protected:
  // Every entry starts as -1, the tables' "none".
  WindowPositions(const TextWindow& window, int hash3Bits, int hash4Bits, size_t linkCount);

  // To be called before the tables are used for a position: when the window
  // has moved on since, counts every entry again from its new start.
  void Follow() {
    if (window_.Base() != origin_) Renumber();
  }

  const TextWindow& window_;
  size_t origin_ = 0;  // the text position the tables count from
  std::vector<int32_t> head3_;
  std::vector<int32_t> head4_;
  std::vector<int32_t> links_;

 private:
  // Each entry drops by how far the window moved; one that would fall
  // before the new origin (further back than any search can reach) becomes
  // -1, which every search treats as it treated the distant position.
  void Renumber();
};
