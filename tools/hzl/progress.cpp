/*
 * Draws the progress line on standard error. Update redraws only when the whole percent changes,
 * and Finish blanks as many characters as the last line had.
 */
#include "progress.h"

#include <cstdio>
#include <string>

#include "platform/core/file_io.h"

bool ShowsProgress(bool verbose, uint64_t total) {
  return verbose && total > kProgressThreshold && IsTerminal(StandardStream::Error);
}

ProgressLine::ProgressLine(std::string name, uint64_t total, bool shown)
    : name_(std::move(name)), total_(total), shown_(shown && total > 0), start_(std::chrono::steady_clock::now()) {}

void ProgressLine::Update(uint64_t done) {
  if (!shown_) return;
  // Whole percent: 3 MiB of 8 MiB gives 37, and later calls still at 37 return before drawing.
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / 1e6 / seconds : 0.0;
  char left[32] = "";
  if (done > 0 && done < total_ && seconds > 0) {
    // Elapsed time is scaled by bytes left per byte done: 10 s for 2 of 8 MB gives 30 s, printed
    // 0:30.
    const auto remaining = static_cast<long>(seconds * static_cast<double>(total_ - done) / static_cast<double>(done));
    std::snprintf(left, sizeof left, "  %ld:%02ld left", remaining / 60, remaining % 60);
  }
  char line[512];
  const int n = std::snprintf(line, sizeof line, "\rhzl: %s %3d%%  %6.1f MB/s%s", name_.c_str(), percent, rate, left);
  if (n <= 0) return;
  std::string text(line);
  // The width leaves out the leading carriage return.
  const size_t width = text.size() - 1;
  if (width < width_) text.append(width_ - width, ' ');  // cover what the last line had beyond this one
  width_ = width;
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::Finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
  std::fflush(stderr);
  drawn_ = false;
  shown_ = false;
}
