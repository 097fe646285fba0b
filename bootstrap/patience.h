#pragma once
// Waiting out other programs that hold our files open for a moment: a virus
// scanner opens every freshly written executable, and a file it holds
// cannot be removed, or stays marked for deletion, until it lets go. An
// attempt that fails is repeated after a pause that doubles each time, for
// a few seconds in all, before its failure counts.

#include <cstdint>

#include "platform/runtime/system_services.h"

// The first pause, and how many pauses at most: 50 ms doubling to 1.6 s,
// 3.15 s in all.
inline constexpr std::uint32_t kFirstPauseMs = 50;
inline constexpr int kMostPauses = 6;

// Calls attempt() until it returns true, pausing in between; false when the
// last attempt failed too. A first attempt that succeeds pauses not at all.
template <typename Attempt>
bool TryPatiently(SystemServices& system, Attempt attempt) {
  std::uint32_t pause = kFirstPauseMs;
  for (int pauses = 0;; ++pauses) {
    if (attempt()) return true;
    if (pauses == kMostPauses) return false;
    system.Pause(pause);
    pause *= 2;
  }
}
