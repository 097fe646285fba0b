/*
 * Copies an input in 1 MiB reads into a SpillBuffer until end of file. It returns early on a read
 * error, on growth past maxSize, or when the temporary file fails.
 */
#include "spool.h"

#include <vector>

namespace {

constexpr int32_t kChunk = 1 << 20;

}  // namespace

SpoolOutcome SpoolAll(FileHandle in, uint64_t maxSize, SpillBuffer& into) {
  const FileOps& ops = CurrentFileOps();
  std::vector<uint8_t> chunk(static_cast<size_t>(kChunk));
  for (;;) {
    const int32_t got = ops.Read(in, chunk.data(), kChunk);
    if (got < 0) return SpoolOutcome::ReadFailed;
    if (got == 0) return SpoolOutcome::Ok;
    if (into.Size() + static_cast<uint64_t>(got) > maxSize) return SpoolOutcome::TooLarge;
    try {
      into.Write(chunk.data(), static_cast<size_t>(got));
    } catch (const SpillFailed&) {
      return SpoolOutcome::TempFileFailed;
    }
  }
}
