#pragma once
// The live line a build shows on a terminal while rows compress:
//   "compressing: 2/5 rows, 8.4 of 17.0 MB in, 49%, 9.8 s, about 10 s left"
// fed by the compressor's own progress from the worker threads. It is drawn
// on standard error only when that is a terminal (and not with -q), at most
// a few times a second, and erased before any other line is printed and at
// the end, so a log or a pipe gets nothing but the final lines.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class CompressionProgress {
 public:
  // `work`: the input bytes all parses go through (a row's size times its
  // level's parses, summed); `parses`: how many runs each row takes.
  CompressionProgress(bool live, size_t rows, uint64_t work, int parses);
  ~CompressionProgress() { Erase(); }
  CompressionProgress(const CompressionProgress&) = delete;
  CompressionProgress& operator=(const CompressionProgress&) = delete;

  // From any thread: `bytes` more input bytes through a parse.
  void Advance(uint64_t bytes);
  // A row is done (from the caller's done() step): the line is erased and
  // stays away, so the row's own line can follow, until Resume().
  void RowDone();
  void Resume();
  // Erases the line (before other output, and at the end).
  void Erase();

  // The line for these figures; public for its test.
  static std::string Line(size_t rowsDone, size_t rows, uint64_t done, uint64_t work, int parses, double seconds);

 private:
  void Draw(bool force);
  void EraseLocked();

  const bool live_;
  const size_t rows_;
  const uint64_t work_;
  const int parses_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<uint64_t> done_{0};
  std::atomic<size_t> rowsDone_{0};
  // Held while the line is drawn or erased. A flag, not std::mutex, which
  // the Windows toolchain's thread model may leave out; what it guards is
  // one short write.
  std::atomic<bool> drawing_{false};
  friend class DrawingLock;
  std::chrono::steady_clock::time_point lastDraw_;
  bool shown_ = false;   // a line is on the terminal
  size_t shownWidth_ = 0;  // its length, blanked to erase it (no terminal codes)
  bool paused_ = false;  // between RowDone() and Resume()
};
