/*
 * Keeps the match finders' position tables counted from the window's first byte: when the window
 * moves on, each entry drops by the shift, and any that falls behind becomes -1.
 */
#include "window_positions.h"

namespace {

void RenumberPositions(std::vector<int32_t>& table, size_t shift) {
  const auto by = static_cast<int32_t>(shift);
  // For example, a shift of 8192 turns 9000 into 808 and 100 into -1, while -1 stays -1.
  for (int32_t& p : table) p = p >= by ? p - by : -1;
}

}  // namespace

WindowPositions::WindowPositions(const TextWindow& window, int hash3Bits, int hash4Bits, size_t linkCount)
    : window_(window),
      head3_(size_t{1} << hash3Bits, -1),
      head4_(size_t{1} << hash4Bits, -1),
      links_(linkCount, -1) {}

void WindowPositions::Renumber() {
  const size_t shift = window_.Base() - origin_;
  RenumberPositions(head3_, shift);
  RenumberPositions(head4_, shift);
  RenumberPositions(links_, shift);
  origin_ = window_.Base();
}
