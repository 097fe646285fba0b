#include "memory_expander.h"

#include <algorithm>

#include "lzh_core.h"

namespace {

// The stream in blocks of at most `block` bytes, each request served from
// the current one, the next one taken when a request finds it used up.
class MemoryInput {
 public:
  static constexpr bool kBlocks = true;
  MemoryInput(const uint8_t* data, size_t size, size_t block) : data_(data), size_(size), block_(block) {}

  bool Fetch(uint8_t& byte) {
    if (taken_ >= static_cast<uint32_t>(fill_)) {
      base_ += fill_;
      fill_ = static_cast<int32_t>(std::min(size_ - base_, block_));
      if (fill_ == 0) return false;
      taken_ = 0;
    }
    byte = data_[base_ + taken_++];
    return true;
  }
  const uint8_t* Block() const { return data_ + base_; }
  int32_t Fill() const { return fill_; }
  uint32_t Taken() const { return taken_; }
  void SetTaken(uint32_t n) { taken_ = n; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t block_;
  size_t base_ = 0;  // where the current block starts
  int32_t fill_ = 0;
  uint32_t taken_ = 0;
};

// Blocks of `block` bytes, each appended to `out` when it is full and at
// the end.
class VectorOutput {
 public:
  static constexpr bool kBlocks = true;
  VectorOutput(std::vector<uint8_t>& out, size_t block) : out_(out), block_(block) {}

  uint8_t* Begin() { return block_.data(); }
  uint8_t* End() { return block_.data() + block_.size(); }
  uint8_t* Start() { return block_.data(); }
  uint8_t* Overflow(uint8_t* next, uint8_t byte) {
    Finish(next);
    block_[0] = byte;
    return block_.data() + 1;
  }
  void Finish(uint8_t* next) { out_.insert(out_.end(), block_.data(), next); }

 private:
  std::vector<uint8_t>& out_;
  std::vector<uint8_t> block_;
};

// One block, reused: each full block and the last one are counted, then
// dropped.
class CountingOutput {
 public:
  static constexpr bool kBlocks = true;
  CountingOutput(uint64_t& count, size_t block) : count_(count), block_(block) {}

  uint8_t* Begin() { return block_.data(); }
  uint8_t* End() { return block_.data() + block_.size(); }
  uint8_t* Start() { return block_.data(); }
  uint8_t* Overflow(uint8_t* next, uint8_t byte) {
    Finish(next);
    block_[0] = byte;
    return block_.data() + 1;
  }
  void Finish(uint8_t* next) { count_ += static_cast<uint64_t>(next - block_.data()); }

 private:
  uint64_t& count_;
  std::vector<uint8_t> block_;
};

// A block size that fits the core's 32-bit block counts.
size_t UsableBlock(size_t blockSize) { return std::clamp<size_t>(blockSize, 64, size_t{1} << 28); }

}  // namespace

LzhResult DecodeMemoryStream(const uint8_t* stream, size_t size, int32_t declaredSize, std::vector<uint8_t>& out,
                             size_t blockSize) {
  const size_t block = UsableBlock(blockSize);
  MemoryInput in(stream, size, block);
  VectorOutput sink(out, block);
  return LzhDecode(declaredSize, in, sink);
}

LzhResult TestMemoryStream(const uint8_t* stream, size_t size, int32_t declaredSize, uint64_t& expanded,
                           size_t blockSize) {
  const size_t block = UsableBlock(blockSize);
  expanded = 0;
  MemoryInput in(stream, size, block);
  CountingOutput sink(expanded, block);
  return LzhDecode(declaredSize, in, sink);
}
