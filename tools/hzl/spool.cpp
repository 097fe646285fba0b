#include "spool.h"

#include <algorithm>

namespace {

constexpr int32_t kChunk = 1 << 20;

// A handle closed on every way out.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  ~OwnedHandle() {
    if (handle_ > 0) CurrentFileOps().Close(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  FileHandle& operator*() { return handle_; }

 private:
  FileHandle handle_ = kInvalidFileHandle;
};

SpoolResult Fail(SpoolOutcome outcome, std::vector<uint8_t>& data, bool usedTemp) {
  data.clear();
  data.shrink_to_fit();
  return {outcome, usedTemp};
}

}  // namespace

SpoolResult SpoolAll(FileHandle in, const SpoolLimits& limits, std::vector<uint8_t>& data) {
  const FileOps& ops = CurrentFileOps();
  data.clear();
  if (limits.sizeHint > 0) data.reserve(limits.sizeHint);
  OwnedHandle temp;
  uint64_t total = 0;
  uint64_t spilled = 0;
  std::vector<uint8_t> chunk(static_cast<size_t>(kChunk));
  for (;;) {
    const int32_t got = ops.Read(in, chunk.data(), kChunk);
    if (got < 0) return Fail(SpoolOutcome::ReadFailed, data, *temp > 0);
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > limits.maxSize) return Fail(SpoolOutcome::TooLarge, data, *temp > 0);
    const auto n = static_cast<size_t>(got);
    // Memory first, as far as the bound allows; the rest to the file.
    size_t toMemory = 0;
    if (*temp <= 0) toMemory = std::min(n, limits.inMemory > data.size() ? limits.inMemory - data.size() : 0);
    data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(toMemory));
    if (toMemory == n) continue;
    if (*temp <= 0) {
      *temp = CreateAnonymousTempFile();
      if (*temp <= 0) return Fail(SpoolOutcome::TempFileFailed, data, false);
    }
    const auto rest = static_cast<int32_t>(n - toMemory);
    if (ops.Write(*temp, chunk.data() + toMemory, rest) != rest) return Fail(SpoolOutcome::TempFileFailed, data, true);
    spilled += static_cast<uint64_t>(rest);
  }
  if (*temp <= 0) return {SpoolOutcome::Ok, false};

  // Back from the file, behind what stayed in memory.
  const size_t inMemory = data.size();
  data.resize(static_cast<size_t>(total));
  if (!RewindFile(*temp)) return Fail(SpoolOutcome::TempFileFailed, data, true);
  uint64_t back = 0;
  while (back < spilled) {
    const auto want = static_cast<int32_t>(std::min<uint64_t>(spilled - back, static_cast<uint64_t>(kChunk)));
    const int32_t got = ops.Read(*temp, data.data() + inMemory + back, want);
    if (got != want) return Fail(SpoolOutcome::TempFileFailed, data, true);
    back += static_cast<uint64_t>(got);
  }
  return {SpoolOutcome::Ok, true};
}
