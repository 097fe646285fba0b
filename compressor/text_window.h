#pragma once
// The part of the text a parse can still reach. The text is the window's
// initial run of spaces followed by the input; a parse at position `pos`
// looks back at most RingSize bytes (the decoder's window) and forward a
// block or a match, so only that span has to be held. The window reads the
// input from its source in large pieces, keeps what lies behind the parse,
// and drops the rest; positions stay those of the whole text.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress_streams.h"

class TextWindow {
 public:
  // The first position held is always a multiple of this: the match finders
  // keep positions modulo 8192 in their tables, and renumber them whenever
  // the window moves, so a move by whole multiples leaves every table slot
  // where it was.
  static constexpr size_t kBaseStep = 8192;
  // The widest span one Keep may ask for, from the window behind a position
  // to the end of what lies ahead (a block, its overlap, a match past it).
  static constexpr size_t kMaxSpan = size_t{32} << 10;
  // Bytes read ahead at once: few system calls, little memory.
  static constexpr size_t kDefaultReadAhead = size_t{1} << 20;

  // `size` input bytes come from `source`; `readAhead` is for tests that
  // want the window to move often.
  TextWindow(CompressSource& source, uint64_t size, size_t readAhead = kDefaultReadAhead);

  // One past the last position of the text.
  size_t End() const { return end_; }
  // The first position held and one past the last.
  size_t Base() const { return base_; }
  size_t Limit() const { return limit_; }
  // The byte at Base().
  const uint8_t* Data() const { return buffer_.data(); }
  const uint8_t* At(size_t pos) const { return buffer_.data() + (pos - base_); }
  uint8_t operator[](size_t pos) const { return buffer_[pos - base_]; }

  // Makes the RingSize bytes behind `pos` and the `ahead` bytes from it (as
  // far as the text goes) readable. `pos` never goes back between calls;
  // what lies further behind may be dropped.
  void Keep(size_t pos, size_t ahead) {
    if (pos + ahead > limit_ && limit_ < end_) Move(pos, ahead);
  }

 private:
  void Move(size_t pos, size_t ahead);

  CompressSource& source_;
  size_t end_;
  size_t base_ = 0;
  size_t limit_ = 0;
  std::vector<uint8_t> buffer_;
};
