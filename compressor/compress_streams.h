#pragma once
// The ends the compressor streams between: where the input comes from, where
// the "!HZL" file goes, and where a level that tries several parses keeps the
// best one so far while it runs the next. The compressor holds only a window
// of the input and a little of the output at a time, so these decide how much
// of either is ever in memory; the in-memory versions below serve callers that
// have the whole input in memory anyway.
//
// Implementations report their own failures by throwing; the compressor lets
// the exception through and writes nothing further.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// The input, read in order, once per parse of the level.
class CompressSource {
 public:
  virtual ~CompressSource() = default;
  // Up to `count` bytes into `buffer`; 0 only at the end of the input.
  virtual size_t Read(uint8_t* buffer, size_t count) = 0;
  // Back to the first byte, for the next parse.
  virtual void Rewind() = 0;
};

// The compressed bytes, in order.
class CompressSink {
 public:
  virtual ~CompressSink() = default;
  virtual void Write(const uint8_t* bytes, size_t count) = 0;
};

// One parse's whole result, kept while the level's next parse runs.
class ParseStore : public CompressSink {
 public:
  // Bytes written so far.
  virtual uint64_t Size() const = 0;
  // Hands every byte written, in order, to `to`.
  virtual void CopyTo(CompressSink& to) = 0;
};

// Makes an empty store; called once per parse of a level that tries several.
using ParseStoreMaker = std::function<std::unique_ptr<ParseStore>()>;

// Thrown when the source ends before the size the head declares: the file
// shrank while it was read, or was rewound to something shorter.
class InputEndedEarly : public std::runtime_error {
 public:
  InputEndedEarly() : std::runtime_error("the input ended before its stated size") {}
};

// --- in memory ------------------------------------------------------------------

class MemorySource : public CompressSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(uint8_t* buffer, size_t count) override {
    const size_t n = std::min(count, size_ - at_);
    if (n > 0) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return n;
  }
  void Rewind() override { at_ = 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class VectorSink : public ParseStore {
 public:
  explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
  void Write(const uint8_t* bytes, size_t count) override { out_.insert(out_.end(), bytes, bytes + count); }
  uint64_t Size() const override { return out_.size(); }
  void CopyTo(CompressSink& to) override { to.Write(out_.data(), out_.size()); }

 private:
  std::vector<uint8_t>& out_;
};

// A store that owns its vector.
class MemoryParseStore : public ParseStore {
 public:
  void Write(const uint8_t* bytes, size_t count) override { bytes_.insert(bytes_.end(), bytes, bytes + count); }
  uint64_t Size() const override { return bytes_.size(); }
  void CopyTo(CompressSink& to) override { to.Write(bytes_.data(), bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};
