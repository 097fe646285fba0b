#pragma once
// Compressing the raw rows of a set at the compressor's best level, several
// rows at once. The compressor keeps no state outside one call, so calls on
// different threads do not meet. Each parse reads its row in pieces and
// writes into a store of its own, so what is in memory per thread is the
// compressor's window, not the row.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "compressor/compress_streams.h"
#include "compressor/hzl_compressor.h"
#include "image_file.h"

// One parse's "!HZL" file: written by the compressor, then read back by
// offset (to check it and to lay it into the image).
class PackedStore : public ParseStore, public ByteSource {
 public:
  // Called once the parse has written everything, before any read: a store
  // on disk makes its bytes readable here, and throws when they could not
  // all be written.
  virtual void Finish() = 0;
  uint64_t Size() const override = 0;
};

// A store in memory, for callers that hold their rows anyway.
class MemoryPackedStore : public PackedStore {
 public:
  void Write(const uint8_t* bytes, size_t count) override { bytes_.insert(bytes_.end(), bytes, bytes + count); }
  uint64_t Size() const override { return bytes_.size(); }
  void CopyTo(CompressSink& to) override { to.Write(bytes_.data(), bytes_.size()); }
  void Finish() override {}
  void ReadAt(uint64_t at, uint8_t* out, size_t n) const override { MemoryBytes(bytes_).ReadAt(at, out, n); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

struct CompressionJob {
  uint64_t size = 0;  // the row's raw size
  // Opens the raw row for one parse; each parse reads through its own.
  std::function<std::unique_ptr<ByteSource>()> open;
  std::unique_ptr<PackedStore> packed;  // the "!HZL" file kept, once done
  double seconds = 0;                   // thread time the row took, all its parses
};

// Makes the store of one parse of one job (parse 0 .. ParseCount - 1).
using PackedStoreMaker = std::function<std::unique_ptr<PackedStore>(size_t job, int parse)>;

// Compresses every job on up to `threads` threads. The best level runs
// several independent parses of a row and keeps the smallest; each parse is
// a job of its own for the threads, the largest rows' first, so the largest
// row, alone longer than all others together, is spread over the cores
// instead of holding one of them to the end. The stores of the parses not
// kept are dropped as their row finishes. `done(i)` is called as job i (all
// its parses) finishes, one call at a time and never at once with another
// (for progress and the check of the row). The output is
// CompressToContainer's, whatever the number of threads or the order of
// finishing.
// `level` is the compressor's, 1..9 (the best, 9, unless a quick build asks
// for less). `advanced(bytes)` is told, from the worker threads, of input
// bytes through a parse as the compressor reports them (for the live
// progress line); over a whole run it is told every row's size times the
// level's parses.
void CompressRows(std::vector<CompressionJob>& jobs, unsigned threads, const PackedStoreMaker& makeStore,
                  const std::function<void(size_t job)>& done, int level = kBestLevel,
                  const std::function<void(uint64_t bytes)>& advanced = {});
