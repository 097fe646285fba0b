/*
 * Adapts platform file calls to the compressor's source and sink, throwing on any failed call.
 */
#include "compress_ends.h"

#include <algorithm>

namespace {

// The most one system call reads.
constexpr size_t kPiece = size_t{1} << 20;

}  // namespace

size_t FileSource::Read(uint8_t* buffer, size_t count) {
  // At most 1 MiB per call, so the count fits int32_t and larger requests return short.
  const int32_t got = CurrentFileOps().Read(handle_, buffer, static_cast<int32_t>(std::min(count, kPiece)));
  if (got < 0) throw InputReadFailed();
  return static_cast<size_t>(got);
}

void FileSource::Rewind() {
  if (!RewindFile(handle_)) throw InputReadFailed();
}

void TargetSink::Write(const uint8_t* bytes, size_t count) {
  if (!target_.Write(bytes, count)) throw OutputWriteFailed();
  written_ += count;
}
