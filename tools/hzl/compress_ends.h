#pragma once
// The ends hzl gives the compressor: a regular input file read in pieces
// (and from its start again for each further parse), and the output target
// the compressed bytes go to as they come. Their failures throw the types
// below, so the command can name the file that failed.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "compressor/compress_streams.h"
#include "output_target.h"
#include "platform/core/file_io.h"

class InputReadFailed : public std::runtime_error {
 public:
  InputReadFailed() : std::runtime_error("read error") {}
};

class OutputWriteFailed : public std::runtime_error {
 public:
  OutputWriteFailed() : std::runtime_error("write error") {}
};

// An open regular file, read from its start. The handle stays the caller's.
class FileSource : public CompressSource {
 public:
  explicit FileSource(FileHandle handle) : handle_(handle) {}
  size_t Read(uint8_t* buffer, size_t count) override;
  void Rewind() override;

 private:
  FileHandle handle_;
};

// The output target, counting what it was given.
class TargetSink : public CompressSink {
 public:
  explicit TargetSink(OutputTarget& target) : target_(target) {}
  void Write(const uint8_t* bytes, size_t count) override;
  uint64_t Written() const { return written_; }

 private:
  OutputTarget& target_;
  uint64_t written_ = 0;
};
