#pragma once
// Hands a parser's progress to the caller's CompressProgress, once per
// kProgressStep input bytes rather than per symbol.

#include <cstddef>

#include "hzl_compressor.h"

class ProgressTicker {
 public:
  ProgressTicker(const CompressProgress& progress, size_t total) : progress_(progress), total_(total) {}

  // `done` input bytes are through.
  void Advance(size_t done) {
    if (progress_ && done >= next_) {
      progress_(done, total_);
      next_ = (done / kProgressStep + 1) * kProgressStep;
    }
  }

 private:
  static constexpr size_t kProgressStep = size_t{1} << 20;
  const CompressProgress& progress_;
  size_t total_;
  size_t next_ = kProgressStep;
};
