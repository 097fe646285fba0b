#pragma once
// A set's executable as the checks read it: in pieces, by offset, so that a
// set is never held whole (its rows can be close to a gigabyte), and the
// headers and resource directory, which the checks look at first, are read
// once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "tool_platform.h"

// Bytes read by offset: a file, or bytes already in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // The n bytes at `at` into `out`. Throws std::runtime_error when they
  // cannot be read (the file changed under us, a read error).
  virtual void ReadAt(uint64_t at, uint8_t* out, size_t n) const = 0;
  std::vector<uint8_t> ReadAt(uint64_t at, size_t n) const;
};

// A regular file, opened once (as a SharedFile: an interrupt may remove a
// work file while it is read).
class FileBytes : public ByteSource {
 public:
  // Throws std::runtime_error naming `path` when it is no regular file or
  // cannot be opened.
  explicit FileBytes(const std::string& path);
  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t at, uint8_t* out, size_t n) const override;
  using ByteSource::ReadAt;

 private:
  std::string path_;
  SharedFile file_;
  uint64_t size_ = 0;
};

class MemoryBytes : public ByteSource {
 public:
  explicit MemoryBytes(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  void ReadAt(uint64_t at, uint8_t* out, size_t n) const override;
  using ByteSource::ReadAt;

 private:
  const std::vector<uint8_t>& bytes_;
};

// The size of the pieces a file is read, compared and summed in.
constexpr size_t kReadPiece = 1 << 20;

// The image's headers read from the file's first bytes (more only when the
// headers reach further). Throws pe::PeError for a file that is no image.
pe::PeImage ReadImageHead(const ByteSource& file);

// The executable's head (headers, the sections before the resources' data,
// the resource directory) and where each resource's data lies.
struct SetImage {
  pe::PeImage head;
  std::vector<pe::ResourceLocation> resources;
};

// Throws std::runtime_error "cannot read LABEL as a Windows executable: ..."
// when the bytes are no PE image or its resource directory is damaged.
SetImage ReadSetImage(const ByteSource& file, const std::string& label);

// Calls `piece` with the bytes [at, at + n) of `file` in pieces of at most
// kReadPiece, in order.
template <typename Piece>
void ForEachPiece(const ByteSource& file, uint64_t at, uint64_t n, Piece piece) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(n, kReadPiece)));
  while (n > 0) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, kReadPiece));
    file.ReadAt(at, buffer.data(), take);
    piece(buffer.data(), take);
    at += take;
    n -= take;
  }
}

// The first k < n where a[aAt + k] != b[bAt + k], n when there is none;
// both read piece by piece (they may be the same file).
uint64_t FirstDifference(const ByteSource& a, uint64_t aAt, const ByteSource& b, uint64_t bAt, uint64_t n);
