/*
 * Reads a file or a memory buffer by offset, and parses its PE headers and resource directory from
 * as short a prefix as will do. ReadImageHead starts with at most 64 KiB and reads a longer prefix
 * whenever the parser asks for more bytes. ReadSetImage grows that prefix again when the resource
 * directory reaches further. FirstDifference compares two ranges one piece at a time, so neither
 * range is held whole.
 */
#include "image_file.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// What is read of a file first: headers and a resource directory fit in it
// many times over; more is read only when the directory reaches further.
constexpr size_t kFirstHead = 64 * 1024;

// A prefix test: rfind at position 0 matches only a message that begins with "cut short".
bool IsCutShort(const pe::PeError& e) { return std::string(e.what()).rfind("cut short", 0) == 0; }

}  // namespace

std::vector<uint8_t> ByteSource::ReadAt(uint64_t at, size_t n) const {
  std::vector<uint8_t> bytes(n);
  ReadAt(at, bytes.data(), n);
  return bytes;
}

// A directory or a missing path fails before any open, with its own message. The size is taken
// once, and every later read is checked against it.
FileBytes::FileBytes(const std::string& path) : path_(path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::u8path(path), ec)) throw std::runtime_error("cannot read " + path + ": no such regular file");
  std::string why;
  if (!file_.OpenToRead(path, why)) throw std::runtime_error("cannot read " + path + ": it cannot be opened (" + why + ")");
  if (!file_.Size(size_, why)) throw std::runtime_error("cannot read " + path + ": its size cannot be told (" + why + ")");
}

void FileBytes::ReadAt(uint64_t at, uint8_t* out, size_t n) const {
  if (n == 0) return;
  // Split into two tests so at + n cannot overflow: at is checked against size_ first, then n
  // against what remains.
  if (at > size_ || n > size_ - at) throw std::runtime_error("cannot read " + path_ + ": it ends before the bytes asked for");
  std::string why;
  if (!file_.ReadAt(at, out, n, why)) throw std::runtime_error("cannot read " + path_ + ": it changed or could not be read");
}

void MemoryBytes::ReadAt(uint64_t at, uint8_t* out, size_t n) const {
  // The same overflow-free bounds test. A logic_error, since bytes in memory cannot change under
  // the reader.
  if (at > bytes_.size() || n > bytes_.size() - at) throw std::logic_error("read past the end of the bytes");
  std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(at), bytes_.begin() + static_cast<std::ptrdiff_t>(at + n), out);
}

pe::PeImage ReadImageHead(const ByteSource& file) {
  // Each round parses the prefix read so far. PeHeadTooShort says how much is needed, and the
  // prefix becomes at least that and at least double, capped at the file size. For example, a
  // 65,536-byte head that needs 70,000 bytes grows to 131,072.
  uint64_t head = std::min<uint64_t>(file.Size(), kFirstHead);
  for (;;) {
    try {
      return pe::PeImage(file.ReadAt(0, static_cast<size_t>(head)), file.Size());
    } catch (const pe::PeHeadTooShort& e) {
      head = std::min<uint64_t>(file.Size(), std::max(e.Needed(), 2 * head));
    } catch (const pe::PeError& e) {
      // Headers placed beyond the first piece: only the whole file tells.
      if (head < file.Size() && IsCutShort(e)) {
        head = file.Size();
        continue;
      }
      throw;
    }
  }
}

SetImage ReadSetImage(const ByteSource& file, const std::string& label) {
  try {
    pe::PeImage image = ReadImageHead(file);
    for (;;) {
      try {
        std::vector<pe::ResourceLocation> resources = pe::ReadResourceLocations(image);
        return SetImage{std::move(image), std::move(resources)};
      } catch (const pe::PeHeadTooShort& e) {
        // The head grows as in ReadImageHead, from the image's current byte count, until the
        // directory parses.
        const uint64_t head = std::min<uint64_t>(file.Size(), std::max<uint64_t>(e.Needed(), 2 * image.Bytes().size()));
        image = pe::PeImage(file.ReadAt(0, static_cast<size_t>(head)), file.Size());
      }
    }
  } catch (const pe::PeError& e) {
    // Any PeError from either step leaves as runtime_error naming `label`.
    throw std::runtime_error("cannot read " + label + " as a Windows executable: " + e.what());
  }
}

// Each piece of `a` is matched against the same span of `b` read into `other`. done counts the
// equal bytes, and after a mismatch `parted` turns the remaining pieces into no-ops, though
// ForEachPiece still reads them. A mismatch 100 bytes into the second 1 MiB piece returns
// 1,048,676.
uint64_t FirstDifference(const ByteSource& a, uint64_t aAt, const ByteSource& b, uint64_t bAt, uint64_t n) {
  std::vector<uint8_t> other;
  uint64_t done = 0;
  bool parted = false;
  ForEachPiece(a, aAt, n, [&](const uint8_t* piece, size_t length) {
    if (parted) return;
    other.resize(length);
    b.ReadAt(bAt + done, other.data(), length);
    const auto where = std::mismatch(piece, piece + length, other.begin());
    done += static_cast<uint64_t>(where.first - piece);
    parted = where.first != piece + length;
  });
  return done;
}
