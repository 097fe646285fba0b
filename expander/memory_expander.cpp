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

// The stream read into one block of `block` bytes, reused: the next one is
// read when a request finds the block used up.
class ReadInput {
 public:
  static constexpr bool kBlocks = true;
  ReadInput(const StreamBlockRead& read, size_t block) : read_(read), block_(block) {}

  bool Fetch(uint8_t& byte) {
    if (taken_ >= static_cast<uint32_t>(fill_)) {
      fill_ = static_cast<int32_t>(read_(block_.data(), block_.size()));
      if (fill_ == 0) return false;
      taken_ = 0;
    }
    byte = block_[taken_++];
    return true;
  }
  const uint8_t* Block() const { return block_.data(); }
  int32_t Fill() const { return fill_; }
  uint32_t Taken() const { return taken_; }
  void SetTaken(uint32_t n) { taken_ = n; }

 private:
  const StreamBlockRead& read_;
  std::vector<uint8_t> block_;
  int32_t fill_ = 0;
  uint32_t taken_ = 0;
};

// One block of `block` bytes, reused: each time it is full, and at the end,
// its bytes are handed to `take(first, end)` and then written over.
template <typename Take>
class ReusedBlockOutput {
 public:
  static constexpr bool kBlocks = true;
  ReusedBlockOutput(Take take, size_t block) : take_(take), block_(block) {}

  uint8_t* Begin() { return block_.data(); }
  uint8_t* End() { return block_.data() + block_.size(); }
  uint8_t* Start() { return block_.data(); }
  uint8_t* Overflow(uint8_t* next, uint8_t byte) {
    Finish(next);
    block_[0] = byte;
    return block_.data() + 1;
  }
  void Finish(uint8_t* next) { take_(block_.data(), next); }

 private:
  Take take_;
  std::vector<uint8_t> block_;
};

// A block size whose bit positions fit the core's 31-bit counts.
size_t UsableBlock(size_t blockSize) { return std::clamp<size_t>(blockSize, 64, size_t{1} << 27); }

template <typename Take>
LzhResult DecodeInBlocks(const uint8_t* stream, size_t size, int32_t declaredSize, size_t blockSize, Take take) {
  const size_t block = UsableBlock(blockSize);
  MemoryInput in(stream, size, block);
  ReusedBlockOutput<Take> sink(take, block);
  return LzhDecode(declaredSize, in, sink);
}

}  // namespace

LzhResult DecodeMemoryStream(const uint8_t* stream, size_t size, int32_t declaredSize, std::vector<uint8_t>& out,
                             size_t blockSize) {
  return DecodeInBlocks(stream, size, declaredSize, blockSize,
                        [&out](const uint8_t* first, const uint8_t* end) { out.insert(out.end(), first, end); });
}

LzhResult TestMemoryStream(const uint8_t* stream, size_t size, int32_t declaredSize, uint64_t& expanded,
                           size_t blockSize) {
  expanded = 0;
  return DecodeInBlocks(stream, size, declaredSize, blockSize, [&expanded](const uint8_t* first, const uint8_t* end) {
    expanded += static_cast<uint64_t>(end - first);
  });
}

LzhResult DecodeStreamInBlocks(const StreamBlockRead& read, int32_t declaredSize, const StreamBlockTake& take,
                               size_t blockSize) {
  const size_t block = UsableBlock(blockSize);
  ReadInput in(read, block);
  ReusedBlockOutput<const StreamBlockTake&> sink(take, block);
  return LzhDecode(declaredSize, in, sink);
}
