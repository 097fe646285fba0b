#pragma once
// The live line `hzl -v` shows on a terminal while it works through a large
// input: "hzl: NAME  42%  12.3 MB/s  0:03 left", redrawn in place and erased
// when the file is done. Nothing at all unless it is switched on.

#include <chrono>
#include <cstdint>
#include <string>

// Inputs up to this size finish too soon for a progress line to help.
constexpr uint64_t kProgressThreshold = uint64_t{4} << 20;

class ProgressLine {
 public:
  // `shown`: whether to draw at all (-v, standard error a terminal, and a
  // total over kProgressThreshold; see ShowsProgress).
  ProgressLine(std::string name, uint64_t total, bool shown);
  ~ProgressLine() { Finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(uint64_t done);
  // Erases the line; later calls do nothing.
  void Finish();

 private:
  std::string name_;
  uint64_t total_;
  bool shown_;
  bool drawn_ = false;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point start_;
  size_t width_ = 0;  // characters of the last line drawn
};

bool ShowsProgress(bool verbose, uint64_t total);
