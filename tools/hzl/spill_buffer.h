#pragma once
// Bytes written once and read back in order, any number of times: the first
// ones in memory, up to a bound, the rest in a nameless temporary file that
// the system removes however the run ends. hzl keeps a spooled input in one
// (the compressor reads it once per parse) and each trial parse of the levels
// that try several, so neither costs memory beyond the bound.
//
// Failures of the temporary file throw SpillFailed.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "compressor/compress_streams.h"
#include "platform/core/file_io.h"

class SpillFailed : public std::runtime_error {
 public:
  SpillFailed() : std::runtime_error("the temporary file failed") {}
};

class SpillBuffer : public ParseStore, public CompressSource {
 public:
  explicit SpillBuffer(size_t inMemory) : inMemory_(inMemory) {}
  ~SpillBuffer() override;
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  // Appends; only before the first Read.
  void Write(const uint8_t* bytes, size_t count) override;
  uint64_t Size() const override { return size_; }
  void CopyTo(CompressSink& to) override;

  // Reads back from where the last Read stopped (the start after Rewind).
  size_t Read(uint8_t* buffer, size_t count) override;
  void Rewind() override;

  // The first bytes, those held in memory.
  const std::vector<uint8_t>& Start() const { return memory_; }
  bool UsesTempFile() const { return temp_ > 0; }

 private:
  size_t inMemory_;
  std::vector<uint8_t> memory_;
  FileHandle temp_ = kInvalidFileHandle;
  uint64_t size_ = 0;
  uint64_t readAt_ = 0;
  bool reading_ = false;
};
