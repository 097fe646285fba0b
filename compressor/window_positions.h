#pragma once
// Counting the positions in a match finder's tables from a later origin, when
// the text window moves on: each drops by `shift`, and one that would fall
// before the new origin (further back than any search can reach) becomes -1,
// the tables' "none", which every search treats as it treated the distant
// position.

#include <cstddef>
#include <cstdint>
#include <vector>

inline void RenumberPositions(std::vector<int32_t>& table, size_t shift) {
  const auto by = static_cast<int32_t>(shift);
  for (int32_t& p : table) p = p >= by ? p - by : -1;
}
