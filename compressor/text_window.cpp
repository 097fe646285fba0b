#include "text_window.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "format/lzh_format.h"

TextWindow::TextWindow(CompressSource& source, uint64_t size, size_t readAhead)
    : source_(source), end_(static_cast<size_t>(InitialRingPos + size)) {
  // A short text is held whole; a long one in a buffer that fits the span
  // behind and ahead of the parse, the step the start moves by, and the read.
  buffer_.resize(std::min(end_, kMaxSpan + kBaseStep + readAhead));
}

void TextWindow::Move(size_t pos, size_t ahead) {
  const size_t behind = pos > static_cast<size_t>(RingSize) ? pos - static_cast<size_t>(RingSize) : 0;
  if (behind < base_ || ahead + (pos - behind) > kMaxSpan) throw std::logic_error("text window asked for too much");
  const size_t base = std::min(behind, limit_) / kBaseStep * kBaseStep;
  const size_t kept = limit_ - base;
  std::memmove(buffer_.data(), buffer_.data() + (base - base_), kept);
  base_ = base;

  while (limit_ < end_ && limit_ - base_ < buffer_.size()) {
    uint8_t* const to = buffer_.data() + (limit_ - base_);
    const size_t room = std::min(buffer_.size() - (limit_ - base_), end_ - limit_);
    if (limit_ < static_cast<size_t>(InitialRingPos)) {
      const size_t spaces = std::min(room, static_cast<size_t>(InitialRingPos) - limit_);
      std::memset(to, RingFillByte, spaces);
      limit_ += spaces;
      continue;
    }
    const size_t got = source_.Read(to, room);
    if (got == 0) throw InputEndedEarly();
    limit_ += got;
  }
}
