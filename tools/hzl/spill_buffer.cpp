/*
 * Keeps the first inMemory_ bytes in memory_ and every later byte in an anonymous temporary file,
 * so reading walks memory, then the file. All writes come before reading: Rewind, or a first Read,
 * sets reading_ for good.
 */
#include "spill_buffer.h"

#include <algorithm>
#include <cstring>

namespace {

// The most one system call moves.
constexpr size_t kPiece = size_t{1} << 20;

}  // namespace

SpillBuffer::~SpillBuffer() {
  if (temp_ > 0) CurrentFileOps().Close(temp_);
}

void SpillBuffer::Write(const uint8_t* bytes, size_t count) {
  if (reading_) throw std::logic_error("spill buffer written after it was read");
  // Once the file exists nothing more goes to memory. With a bound of 10 and 7 held, a 5-byte
  // write puts 3 in memory and 2 in the file.
  const size_t toMemory = temp_ > 0 ? 0 : std::min(count, inMemory_ - std::min(inMemory_, memory_.size()));
  memory_.insert(memory_.end(), bytes, bytes + toMemory);
  size_ += toMemory;
  bytes += toMemory;
  count -= toMemory;
  if (count == 0) return;
  if (temp_ <= 0) {
    temp_ = CreateAnonymousTempFile();
    if (temp_ <= 0) throw SpillFailed();
  }
  while (count > 0) {
    const auto n = static_cast<int32_t>(std::min(count, kPiece));
    if (CurrentFileOps().Write(temp_, bytes, n) != n) throw SpillFailed();
    size_ += static_cast<uint64_t>(n);
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void SpillBuffer::Rewind() {
  reading_ = true;
  readAt_ = 0;
  if (temp_ > 0 && !RewindFile(temp_)) throw SpillFailed();
}

size_t SpillBuffer::Read(uint8_t* buffer, size_t count) {
  if (!reading_) Rewind();
  if (readAt_ < memory_.size()) {
    const size_t n = std::min(count, memory_.size() - static_cast<size_t>(readAt_));
    std::memcpy(buffer, memory_.data() + readAt_, n);
    readAt_ += n;
    return n;
  }
  // Past memory, the file's own position tracks readAt_ minus the memory bytes, since Rewind
  // returned it to the start.
  if (readAt_ >= size_ || count == 0) return 0;
  const auto want = static_cast<int32_t>(std::min<uint64_t>({count, kPiece, size_ - readAt_}));
  const int32_t got = CurrentFileOps().Read(temp_, buffer, want);
  // The file holds exactly what was written: anything short is a failure.
  if (got <= 0) throw SpillFailed();
  readAt_ += static_cast<uint64_t>(got);
  return static_cast<size_t>(got);
}

void SpillBuffer::CopyTo(CompressSink& to) {
  Rewind();
  // An empty buffer makes a zero-sized piece; Read then returns 0 at once and nothing is copied.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(size_, kPiece)));
  for (;;) {
    const size_t n = Read(piece.data(), piece.size());
    if (n == 0) return;
    to.Write(piece.data(), n);
  }
}
