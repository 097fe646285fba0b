#include "stream_expander.h"

#include <memory>

#include "buffered_io.h"
#include "lzh_core.h"

namespace {

// The input handle in blocks of IoBlockSize bytes, read when a request finds
// the block used up, as BufferedRead reads them.
class HandleInput {
 public:
  static constexpr bool kBlocks = true;
  HandleInput(FileHandle handle, uint8_t* block) : handle_(handle), block_(block) {}

  bool Fetch(uint8_t& byte) {
    if (taken_ >= static_cast<uint32_t>(fill_)) {
      const int32_t got = CurrentFileOps().Read(handle_, block_, IoBlockSize);
      if (got < 0) throw LzhStop{ExpandError::kReadError};
      fill_ = got;
      if (got == 0) return false;
      taken_ = 0;
    }
    byte = block_[taken_++];
    return true;
  }
  const uint8_t* Block() const { return block_; }
  int32_t Fill() const { return fill_; }
  uint32_t Taken() const { return taken_; }
  void SetTaken(uint32_t n) { taken_ = n; }

  // Whether the block holds bytes no request has been served.
  bool Unread() const { return static_cast<uint32_t>(fill_) > taken_; }

 private:
  FileHandle handle_;
  uint8_t* block_;
  int32_t fill_ = 0;
  uint32_t taken_ = 0;
};

// The output handle in blocks of IoBlockSize bytes (kDiscardOutput: counted
// and dropped), the caller told of the bytes so far after each.
class HandleOutput {
 public:
  static constexpr bool kBlocks = true;
  HandleOutput(FileHandle handle, uint8_t* block, ExpandProgress progress, void* context)
      : handle_(handle), block_(block), progress_(progress), context_(context) {}

  uint8_t* Begin() const { return block_; }
  uint8_t* End() const { return block_ + IoBlockSize; }
  uint8_t* Start() const { return block_; }
  uint8_t* Overflow(uint8_t* next, uint8_t byte) {
    Write(static_cast<int32_t>(next - block_));
    block_[0] = byte;
    return block_ + 1;
  }
  void Finish(uint8_t* next) { held_ = static_cast<int32_t>(next - block_); }

  // Writes what the last block holds.
  void Flush() { Write(held_); }

 private:
  void Write(int32_t count) {
    const int32_t done = handle_ == kDiscardOutput ? count : CurrentFileOps().Write(handle_, block_, count);
    if (done > 0) written_ += static_cast<uint64_t>(done);
    if (progress_) progress_(written_, context_);
    if (done != count) throw LzhStop{ExpandError::kWriteError};
  }

  FileHandle handle_;
  uint8_t* block_;
  ExpandProgress progress_;
  void* context_;
  int32_t held_ = 0;
  uint64_t written_ = 0;
};

StreamExpansion Expand(const ContainerHead& head, FileHandle in, FileHandle out, ExpandProgress progress,
                       void* progressContext) {
  const std::unique_ptr<uint8_t[]> blocks(new uint8_t[2 * IoBufferSize]);
  HandleInput input(in, blocks.get());
  HandleOutput output(out, blocks.get() + IoBufferSize, progress, progressContext);
  StreamExpansion result;
  const LzhResult decoded = LzhDecode(head.declaredSize, input, output);
  result.error = decoded.error;
  if (result.error != ExpandError::kNone) return result;
  output.Flush();

  result.expanded = head.ExpandedSize();
  result.streamUsed = decoded.use.used;
  // After the last used byte: the byte fetched ahead, what the input block
  // still holds, and whatever the handle has left.
  bool trailing = decoded.use.delivered > decoded.use.used || input.Unread();
  if (!trailing) {
    const int32_t got = CurrentFileOps().Read(in, blocks.get(), IoBlockSize);
    if (got < 0) throw LzhStop{ExpandError::kReadError};
    trailing = got > 0;
  }
  result.trailingData = trailing;
  return result;
}

}  // namespace

HeadRead ReadContainerHeadFrom(FileHandle in, ContainerHead& head) {
  uint8_t bytes[ContainerHeadSize] = {};
  const int32_t got = CurrentFileOps().Read(in, bytes, ContainerHeadSize);
  if (got < 0) return HeadRead::ReadFailed;
  const auto available = static_cast<size_t>(got);
  if (!HasContainerSignature(bytes, available)) return HeadRead::NotCompressed;
  return ParseContainerHead(bytes, available, head) ? HeadRead::Ok : HeadRead::CutShort;
}

StreamExpansion ExpandStream(const ContainerHead& head, FileHandle in, FileHandle out, const std::string& inputName,
                             const std::string& outputName, ExpandProgress progress, void* progressContext) {
  StreamExpansion result;
  try {
    result = Expand(head, in, out, progress, progressContext);
  } catch (const LzhStop& stop) {
    result = StreamExpansion{};
    result.error = stop.error;
  }
  if (result.error != ExpandError::kNone) result.message = ExpandErrorMessage(result.error, inputName, outputName);
  return result;
}
