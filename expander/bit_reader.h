#pragma once
// The decoder's bit reader: at most 16 bits held, left-aligned, and one byte
// asked of the source before a read whenever 8 or fewer are held. That
// request pattern is part of the decoder's contract with its source (a
// complete stream is asked for exactly one byte beyond its last). The
// reference driver reads through this class; the block driver's reader
// (block_reader.h) makes the same requests, derived from its position.
//
// A request that delivers nothing stands in zero bits; using one of them
// means the stream was cut short, and ends the decoding with
// ExpandError::kTruncated.
//
// Source: `bool Fetch(uint8_t& byte)` makes one request for one byte and
// says whether the source delivered it.

#include <cstdint>

#include "expand_result.h"

template <typename Source>
class BitReader {
 public:
  explicit BitReader(Source source = Source()) : source_(source) {}

  unsigned Bit() { return Take(1); }
  unsigned Bits8() { return Take(8); }

  // `n` Bit() reads in a row, the first in the highest place.
  unsigned Bits(unsigned n) {
    unsigned v = 0;
    for (unsigned k = 0; k < n; ++k) v = (v << 1) | Bit();
    return v;
  }

  // The decoding's LzhStreamUse so far. The bits used are those of the bytes
  // that count as real less the real bits still held (Consume takes no
  // other), so nothing is counted per bit.
  LzhStreamUse Use() const { return {delivered_, (8 * realBytes_ - real_ + 7) / 8}; }

 private:
  // The next n bits (1 or 8: at least 8 are held after Refill).
  unsigned Take(unsigned n) {
    Refill();
    Consume(n);
    const unsigned bits = buffer_ >> (16 - n);
    buffer_ = static_cast<uint16_t>(buffer_ << n);
    count_ -= n;
    return bits;
  }

  void Refill() {
    while (count_ <= 8) {
      uint8_t byte = 0;
      const bool delivered = source_.Fetch(byte);
      if (!delivered) byte = 0;
      if (delivered) ++delivered_;
      buffer_ = static_cast<uint16_t>(buffer_ | (byte << (8 - count_)));
      if (delivered && real_ == count_) {
        real_ += 8;
        ++realBytes_;
      }
      count_ += 8;
    }
  }

  void Consume(unsigned n) {
    if (real_ < n) throw LzhStop{ExpandError::kTruncated};
    real_ -= n;
  }

  Source source_;
  uint16_t buffer_ = 0;
  unsigned count_ = 0;
  unsigned real_ = 0;       // leading bits of buffer_ that came from delivered bytes
  uint64_t delivered_ = 0;  // requests answered with a byte
  uint64_t realBytes_ = 0;  // bytes whose bits went into real_
};
