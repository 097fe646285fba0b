/*
 * Draws, redraws and erases one live progress line on standard error. An atomic flag, taken
 * through DrawingLock, lets only one thread write the line at a time. Advance comes from worker
 * threads: it adds bytes, then tries to draw, and gives up if another thread holds the flag, a row
 * is paused, or the last draw was under 200 ms ago. RowDone, Resume and Erase wait for the flag,
 * so their erase or forced redraw is never skipped. Line builds the text from its figures alone.
 */
#include "compression_progress.h"

#include <algorithm>
#include <cstdio>

namespace {

// A terminal line is redrawn no more often than this.
constexpr std::chrono::milliseconds kRedrawInterval{200};

// Decimal megabytes to one place: 8,400,000 bytes gives "8.4".
std::string Megabytes(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1e6);
  return buf;
}

}  // namespace

// The drawing flag taken for a scope: waited for, or only tried.
class DrawingLock {
 public:
  // Without wait, one exchange decides: the flag is owned only if it was false before. With wait,
  // it spins until then. Acquire pairs with the destructor's release, so the fields the last owner
  // wrote are seen.
  DrawingLock(std::atomic<bool>& flag, bool wait) : flag_(flag) {
    do {
      owns_ = !flag_.exchange(true, std::memory_order_acquire);
    } while (!owns_ && wait);
  }
  ~DrawingLock() {
    if (owns_) flag_.store(false, std::memory_order_release);
  }
  DrawingLock(const DrawingLock&) = delete;
  DrawingLock& operator=(const DrawingLock&) = delete;
  bool Owns() const { return owns_; }

 private:
  std::atomic<bool>& flag_;
  bool owns_ = false;
};

// Parses below 1 count as 1, so Line never divides by zero.
CompressionProgress::CompressionProgress(bool live, size_t rows, uint64_t work, int parses)
    : live_(live && rows > 0), rows_(rows), work_(work), parses_(parses > 0 ? parses : 1),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_) {
  Draw(true);
}

std::string CompressionProgress::Line(size_t rowsDone, size_t rows, uint64_t done, uint64_t work, int parses,
                                      double seconds) {
  // Share is 1 when work is 0. The byte figures are divided by parses to show input, not passes:
  // work 34,000,000 with 2 parses shows "17.0".
  const double share = work ? static_cast<double>(done) / static_cast<double>(work) : 1.0;
  std::string line = "compressing: " + std::to_string(rowsDone) + "/" + std::to_string(rows) + " rows, " +
                     Megabytes(done / static_cast<uint64_t>(parses)) + " of " +
                     Megabytes(work / static_cast<uint64_t>(parses)) + " MB in, " +
                     std::to_string(static_cast<int>(share * 100)) + "%, " + std::to_string(static_cast<int>(seconds)) +
                     " s";
  // Assumes a steady rate: 49% after 9.8 s gives 9.8 / 0.49 - 9.8 = 10.2, shown as "about 10 s
  // left". Skipped below 5% and from 100% on.
  if (share >= 0.05 && share < 1.0) {
    line += ", about " + std::to_string(static_cast<int>(seconds / share - seconds + 0.5)) + " s left";
  }
  return line;
}

// done_ is atomic, so threads add without the flag; the unforced draw may be skipped.
void CompressionProgress::Advance(uint64_t bytes) {
  done_ += bytes;
  Draw(false);
}

void CompressionProgress::RowDone() {
  ++rowsDone_;
  if (!live_) return;
  // Waits so the erase cannot interleave with another thread's draw; paused_ keeps later draws off
  // until Resume.
  DrawingLock lock(drawing_, true);
  paused_ = true;
  EraseLocked();
}

void CompressionProgress::Resume() {
  if (!live_) return;
  {
    DrawingLock lock(drawing_, true);
    paused_ = false;
  }
  // The flag is released before Draw, which only tries for it; forced so the line returns without
  // waiting out the interval.
  Draw(true);
}

void CompressionProgress::Erase() {
  if (!live_) return;
  DrawingLock lock(drawing_, true);
  EraseLocked();
}

// The caller holds the flag.
void CompressionProgress::EraseLocked() {
  if (!shown_) return;
  std::fprintf(stderr, "\r%s\r", std::string(shownWidth_, ' ').c_str());
  std::fflush(stderr);
  shown_ = false;
}

void CompressionProgress::Draw(bool force) {
  if (!live_) return;
  DrawingLock lock(drawing_, false);
  if (!lock.Owns() || paused_) return;  // another thread is drawing, or a row's line is due
  const auto now = std::chrono::steady_clock::now();
  // The interval applies only while a line is shown, so the first draw after an erase goes
  // through.
  if (!force && shown_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const std::string line = Line(rowsDone_, rows_, done_, work_, parses_, seconds);
  // Blanks over what is left of a longer line before.
  const std::string rest(shownWidth_ > line.size() ? shownWidth_ - line.size() : 0, ' ');
  std::fprintf(stderr, "\r%s%s", line.c_str(), rest.c_str());
  std::fflush(stderr);
  shown_ = true;
  // The width only grows, so an erase blanks the widest line ever drawn.
  shownWidth_ = std::max(shownWidth_, line.size());
}
