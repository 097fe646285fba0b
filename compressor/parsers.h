#pragma once
// The ways of cutting the input into literals and matches, one per group of
// levels, each with the settings a level gives it. Each runs over the text
// (the window's initial spaces followed by the input) from InitialRingPos to
// its end, reading it through `window`, and hands every symbol to `encoder`.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzh_encoder.h"
#include "text_window.h"
#include "progress_ticker.h"

// The longest match at every step, the nearest among equals; a literal where
// none of MinMatch bytes exists.
struct GreedySettings {
  int maxChain;  // hash chain steps per search
};
void ParseGreedy(TextWindow& window, const GreedySettings& settings, LzhEncoder& encoder,
                 ProgressTicker& ticker);

// Looks one byte ahead before taking a match and defers it by a literal when
// the match starting at the next byte saves more bits, priced by the model.
struct LazySettings {
  int maxChain;    // hash chain steps per search
  int takeAtOnce;  // a match this long is taken without looking ahead
};
void ParseLazy(TextWindow& window, const LazySettings& settings, LzhEncoder& encoder,
               ProgressTicker& ticker);

// Cheapest path through each block, prices from the model as the block starts;
// further passes re-price from the model the previous parse would leave, and
// the parse that codes in fewest bits (through a copy of the real model) wins.
struct OptimalSettings {
  int maxDepth;     // nodes one match search visits
  int blockSize;    // bytes parsed together under one set of prices
  int passes;       // parses tried per block (1 = priced from the model at the block's start)
  int takeAtOnce;   // a match this long is taken without searching inside it
};
void ParseOptimal(TextWindow& window, const OptimalSettings& settings, LzhEncoder& encoder,
                  ProgressTicker& ticker);
