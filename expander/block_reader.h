#pragma once
// The block driver's bit input: the read position held once, as the bit of
// the Input's block where the next read starts, and the requests the
// reference reader (bit_reader.h) would have made by then derived from it.
//
// That reader asks for one byte before a read whenever 8 or fewer bits are
// left, and holds at most 16; so before a read that starts at bit B of the
// stream it has asked for exactly B / 8 + 2 bytes (rounded down), whatever
// came before. Here a request that the block can still serve is only
// counted (Asked()); one that finds the block used up goes to the Input's
// Fetch, at the same point as there, and the Input moves on to its next
// block. The one byte the reader may still be reading then (at most 8 bits
// are left when it asks) is kept aside, so the position stays a bit of the
// block at hand: negative while that byte is being read.
//
// A request that delivers nothing stands in a zero byte; from the first one
// on, the stream's real bits end where the delivered bytes end, and a read
// that reaches past them ends the decoding with kTruncated. Requests go on
// to the Input even then, as the reference reader's do.
//
// The Input is told how many bytes of its block have been served (SetTaken)
// before each call out of the decoding (a move to the next block, a block of
// output handed on) and at its end: Sync().

#include <cstdint>
#include <limits>

#include "expand_result.h"

template <typename Input>
class BlockReader {
 public:
  // The decoding starts with the Input's next unserved byte.
  explicit BlockReader(Input& in)
      : in_(in), block_(in.Block()), fill_(in.Fill()), asked_(in.Taken()), pos_(8 * static_cast<int32_t>(asked_)),
        start_(pos_) {}

  // The block as the fast loop reads it, where it may read it: the position
  // lies in the block, and every bit from there to the end of the block is
  // a delivered one.
  const uint8_t* Block() const { return block_; }
  int32_t Fill() const { return fill_; }
  bool InBlock() const { return pos_ >= 0 && realEnd_ == kNoEnd; }
  uint32_t Pos() const { return static_cast<uint32_t>(pos_); }

  // The fast loop has read on to `pos`, a symbol's end (its last read was
  // one bit): the requests the reference reader would have made, all served
  // from the block, are counted.
  void ReadTo(uint32_t pos) {
    pos_ = static_cast<int32_t>(pos);
    const uint32_t asked = (pos - 1) / 8 + 2;
    if (asked > asked_) {
      delivered_ += asked - asked_;
      asked_ = asked;
    }
  }

  // The reference reader's reads, for the block's edges.
  unsigned Bit() { return Read(1); }
  unsigned Bits8() { return Read(8); }
  unsigned Bits(unsigned n) {
    unsigned v = 0;
    for (unsigned k = 0; k < n; ++k) v = (v << 1) | Bit();
    return v;
  }

  // Tells the Input how much of its block has been served, unless it is
  // past the end of the data (then it keeps its own count).
  void Sync() {
    if (own_) in_.SetTaken(asked_);
  }

  // Requests answered with a byte, and the bytes whose bits were used.
  LzhStreamUse Use() const {
    return {delivered_, static_cast<uint64_t>(base_ + pos_ - start_ + 7) / 8};
  }

 private:
  static constexpr int32_t kNoEnd = std::numeric_limits<int32_t>::max();

  unsigned Read(unsigned n) {
    while (asked_ < static_cast<uint32_t>((pos_ + 8) / 8 + 1)) Request();
    if (pos_ + static_cast<int32_t>(n) > realEnd_) throw LzhStop{ExpandError::kTruncated};
    const int32_t at = pos_ >= 0 ? pos_ / 8 : -1;
    const unsigned pair = (ByteAt(at) << 8) | ByteAt(at + 1);
    const auto shift = static_cast<unsigned>(pos_ - 8 * at);
    pos_ += n;
    return ((pair << shift) & 0xFFFFu) >> (16 - n);
  }

  // Byte `i` of the block at hand: -1 the one kept aside, past the block
  // (requests that delivered nothing) zero.
  unsigned ByteAt(int32_t i) const {
    if (i < 0) return aside_;
    return i < fill_ ? block_[i] : 0u;
  }

  void Request() {
    if (own_ && asked_ < static_cast<uint32_t>(fill_)) {
      ++asked_;
      ++delivered_;
      return;
    }
    // The block is used up: what is left to read lies in the last byte
    // asked for, which a new block read into the same buffer may overwrite.
    aside_ = static_cast<uint8_t>(ByteAt(static_cast<int32_t>(asked_) - 1));
    Sync();
    uint8_t byte = 0;
    const bool delivered = in_.Fetch(byte);
    const int32_t shift = 8 * static_cast<int32_t>(asked_);
    base_ += shift;
    pos_ -= shift;
    if (realEnd_ != kNoEnd) realEnd_ -= shift;
    if (delivered) {
      // The byte is the first of the Input's new block.
      ++delivered_;
      own_ = true;
      block_ = in_.Block();
      fill_ = in_.Fill();
      asked_ = 1;
    } else {
      if (realEnd_ == kNoEnd) realEnd_ = 0;
      own_ = false;
      block_ = nullptr;
      fill_ = 0;
      asked_ = 1;
    }
  }

  Input& in_;
  const uint8_t* block_;
  int32_t fill_;
  uint32_t asked_;       // requests counted against the block at hand, its own bytes first
  int32_t pos_;          // the block's bit where the next read starts
  int32_t start_;        // the stream's first bit, counted as base_ + pos_
  int64_t base_ = 0;     // base_ + pos_: the bits asked for before this block and read since
  int32_t realEnd_ = kNoEnd;  // the block's bit where the delivered bytes end, once a request found none
  bool own_ = true;      // the block at hand is the Input's and asked_ its count
  uint8_t aside_ = 0;    // the last byte of the block before
  uint64_t delivered_ = 0;
};
