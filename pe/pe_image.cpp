/*
 * Parses a PE image's DOS, COFF and optional headers, its data directories and its section table
 * from a byte buffer, checking each offset before it reads it, and computes the PE checksum. The
 * constructors store the bytes (the whole file or only its head) and call Parse, which fills the
 * fields that the accessors return. SectionAt and FileOffsetOf then map RVAs to file offsets
 * through the parsed sections. ComputePeChecksum sums a held buffer in one pass, while PeChecksum
 * reaches the same value over pieces added in file order, carrying an unpaired byte from one call
 * to the next.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "byte_order.h"

namespace pe {
namespace {

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kNewHeaderPointerOffset = 0x3C;  // e_lfanew
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kDataDirectorySize = 8;
// Parse reads at most this many directories, whatever count the header declares.
constexpr uint32_t kMaxDataDirectories = 16;

// Optional header fields, by offset from its start.
constexpr size_t kOptSizeOfInitializedData = 8;
// PE32 keeps a 32-bit BaseOfData before a 32-bit ImageBase; PE32+ drops that field and widens
// ImageBase to 64 bits, hence the different offsets.
constexpr size_t kOptImageBase32 = 28;
constexpr size_t kOptImageBase64 = 24;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptFileAlignment = 36;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptChecksum = 64;
constexpr size_t kOptSubsystem = 68;
constexpr size_t kOptDllCharacteristics = 70;
constexpr size_t kOptDirectoryCount32 = 92;
constexpr size_t kOptDirectories32 = 96;
// PE32+ places these 16 bytes later because its stack and heap size fields are 64-bit.
constexpr size_t kOptDirectoryCount64 = 108;
constexpr size_t kOptDirectories64 = 112;

// Example: 0x200 & 0x1FF is 0, so 0x200 passes; zero is refused separately, since 0 & (0 - 1) is
// also 0.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The extent a section occupies in memory: its virtual size, or for a
// linker that leaves that zero its raw size.
uint32_t VirtualSpan(const Section& s) { return s.virtualSize != 0 ? s.virtualSize : s.rawSize; }

}  // namespace

std::string Hex(uint64_t value, int digits) {
  char text[24];
  // The star takes the minimum digit count from digits; 24 bytes hold "0x", 16 hex digits and the
  // terminator for any 64-bit value at the default width.
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// fileSize_ is declared after bytes_, so it reads the size of the moved-in vector and not the
// emptied argument.
PeImage::PeImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), fileSize_(bytes_.size()) { Parse(); }

PeImage::PeImage(std::vector<uint8_t> head, uint64_t fileSize) : bytes_(std::move(head)), fileSize_(fileSize) {
  if (bytes_.size() > fileSize_) throw std::invalid_argument("the head of a file is longer than the file");
  Parse();
}

void PeImage::Parse() {
  const auto& b = bytes_;
  // The MZ test comes first, so a buffer that is too short or of another kind is reported as not a
  // PE image.
  if (b.size() < 2 || b[0] != 'M' || b[1] != 'Z') throw PeError("not a PE image (no MZ header)");
  Need(b, 0, kDosHeaderSize, "the DOS header");
  const uint32_t newHeader = Read32(b, kNewHeaderPointerOffset, "the DOS header");
  Need(b, newHeader, 4, "the PE signature");
  if (b[newHeader] != 'P' || b[newHeader + 1] != 'E' || b[newHeader + 2] != 0 || b[newHeader + 3] != 0)
    throw PeError("not a PE image (no PE signature at " + Hex(newHeader) + ")");

  // The COFF file header follows the four-byte PE signature.
  fileHeaderOffset_ = newHeader + size_t{4};
  Need(b, fileHeaderOffset_, kFileHeaderSize, "the COFF file header");
  const uint8_t* fh = b.data() + fileHeaderOffset_;
  machine_ = Le16(fh);
  const uint16_t sectionCount = Le16(fh + 2);
  const uint16_t optionalSize = Le16(fh + 16);
  characteristics_ = Le16(fh + 18);

  optionalHeaderOffset_ = fileHeaderOffset_ + kFileHeaderSize;
  // Magic is the first field of the optional header and decides where the directory count and
  // directories lie.
  magic_ = Read16(b, optionalHeaderOffset_, "the optional header");
  size_t directoriesAt = 0;
  size_t countAt = 0;
  if (magic_ == kMagicPe32) {
    directoriesAt = kOptDirectories32;
    countAt = kOptDirectoryCount32;
  } else if (magic_ == kMagicPe32Plus) {
    directoriesAt = kOptDirectories64;
    countAt = kOptDirectoryCount64;
  } else {
    throw PeError("damaged: unknown optional header magic " + Hex(magic_));
  }
  // Each fixed field read below lies before directoriesAt, so this test keeps all of them inside
  // the declared header.
  if (optionalSize < directoriesAt)
    throw PeError("damaged: the optional header is " + std::to_string(optionalSize) + " bytes, less than its fields");
  Need(b, optionalHeaderOffset_, optionalSize, "the optional header");
  const uint8_t* oh = b.data() + optionalHeaderOffset_;
  sizeOfInitializedData_ = Le32(oh + kOptSizeOfInitializedData);
  imageBase_ = magic_ == kMagicPe32 ? Le32(oh + kOptImageBase32) : Le64(oh + kOptImageBase64);
  sectionAlignment_ = Le32(oh + kOptSectionAlignment);
  fileAlignment_ = Le32(oh + kOptFileAlignment);
  sizeOfImage_ = Le32(oh + kOptSizeOfImage);
  sizeOfHeaders_ = Le32(oh + kOptSizeOfHeaders);
  storedChecksum_ = Le32(oh + kOptChecksum);
  subsystem_ = Le16(oh + kOptSubsystem);
  dllCharacteristics_ = Le16(oh + kOptDllCharacteristics);

  const uint32_t declared = Le32(oh + countAt);
  // A larger declared count is clamped rather than refused; the clamped count must still fit the
  // declared header size.
  const uint32_t directoryCount = std::min(declared, kMaxDataDirectories);
  if (directoriesAt + size_t{directoryCount} * kDataDirectorySize > optionalSize)
    throw PeError("damaged: " + std::to_string(directoryCount) + " data directories do not fit the optional header");
  dataDirectoryOffset_ = optionalHeaderOffset_ + directoriesAt;
  for (uint32_t i = 0; i < directoryCount; ++i) {
    const uint8_t* d = b.data() + dataDirectoryOffset_ + size_t{i} * kDataDirectorySize;
    directories_.push_back(DataDirectory{Le32(d), Le32(d + 4)});
  }

  if (!IsPowerOfTwo(fileAlignment_) || !IsPowerOfTwo(sectionAlignment_) || sectionAlignment_ < fileAlignment_)
    throw PeError("damaged: alignments " + Hex(fileAlignment_) + " (file) and " + Hex(sectionAlignment_) +
                  " (sections) are not powers of two with the file's the smaller");
  // A header size beyond the whole file is damage; one beyond only the bytes held asks the caller
  // for more, naming how many would answer.
  if (sizeOfHeaders_ > fileSize_) throw PeError("cut short: the headers (" + Hex(sizeOfHeaders_) + " bytes)");
  if (sizeOfHeaders_ > b.size()) throw PeHeadTooShort("the headers lie beyond the bytes read", sizeOfHeaders_);

  // The table follows the optional header at its declared size, not its usual size.
  sectionTableOffset_ = optionalHeaderOffset_ + optionalSize;
  Need(b, sectionTableOffset_, size_t{sectionCount} * kSectionHeaderSize, "the section table");
  if (sectionTableOffset_ + size_t{sectionCount} * kSectionHeaderSize > sizeOfHeaders_)
    throw PeError("damaged: the section table runs past SizeOfHeaders");
  // Sections must run in ascending virtual order without overlap. Example: a section at 0x1000
  // with span 0x234, under alignment 0x1000, sets nextFree to 0x2000, so the next section must
  // start there or later.
  uint64_t nextFree = 0;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint8_t* sh = b.data() + sectionTableOffset_ + size_t{i} * kSectionHeaderSize;
    Section s;
    size_t nameLength = 0;
    while (nameLength < 8 && sh[nameLength] != 0) ++nameLength;
    s.name.assign(reinterpret_cast<const char*>(sh), nameLength);
    s.virtualSize = Le32(sh + 8);
    s.virtualAddress = Le32(sh + 12);
    s.rawSize = Le32(sh + 16);
    s.rawOffset = Le32(sh + 20);
    s.characteristics = Le32(sh + 36);
    // Raw data is checked against fileSize_ and not against the bytes held, so a head-only image
    // still accepts sections that lie past its head.
    if (s.rawSize != 0 && uint64_t{s.rawOffset} + s.rawSize > fileSize_)
      throw PeError("cut short: section " + s.name + " ends at " + Hex(uint64_t{s.rawOffset} + s.rawSize) +
                    ", the file at " + Hex(fileSize_));
    if (s.virtualAddress < nextFree)
      throw PeError("damaged: section " + s.name + " at " + Hex(s.virtualAddress) + " overlaps the one before it");
    nextFree = AlignUp(uint64_t{s.virtualAddress} + VirtualSpan(s), sectionAlignment_);
    if (nextFree > sizeOfImage_)
      throw PeError("damaged: section " + s.name + " ends past SizeOfImage " + Hex(sizeOfImage_));
    sections_.push_back(std::move(s));
  }
}

DataDirectory PeImage::Directory(size_t index) const {
  // Directories past the declared count read as absent.
  return index < directories_.size() ? directories_[index] : DataDirectory{};
}

uint32_t PeImage::ComputedChecksum() const { return ComputePeChecksum(bytes_.data(), bytes_.size(), ChecksumOffset()); }

const Section* PeImage::SectionAt(uint32_t rva) const {
  for (const Section& s : sections_) {
    // The subtraction runs only after the lower bound holds, so it cannot wrap.
    if (rva >= s.virtualAddress && rva - s.virtualAddress < VirtualSpan(s)) return &s;
  }
  return nullptr;
}

size_t PeImage::FileOffsetOf(uint32_t rva, uint32_t size, const char* what) const {
  const Section* s = SectionAt(rva);
  if (s == nullptr) throw PeError(std::string("damaged: ") + what + " at RVA " + Hex(rva) + " lies in no section");
  const uint32_t inSection = rva - s->virtualAddress;
  // The whole range must lie in raw data; bytes found only in the zero-filled virtual tail have no
  // file offset.
  if (!FitsIn(inSection, size, s->rawSize))
    throw PeError(std::string("damaged: ") + what + " at RVA " + Hex(rva) + " (" + std::to_string(size) +
                  " bytes) runs past the data of section " + s->name);
  return size_t{s->rawOffset} + inSection;
}

uint32_t ComputePeChecksum(const uint8_t* data, size_t size, size_t checksumOffset) {
  auto byteAt = [&](size_t i) -> uint32_t {
    // Bytes past the end count as zero, so an odd last byte forms a word with a zero high byte;
    // the four checksum bytes also count as zero.
    if (i >= size || (i >= checksumOffset && i - checksumOffset < 4)) return 0;
    return data[i];
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 2) {
    sum += byteAt(i) | (byteAt(i + 1) << 8);
    // Folding the carry back after each word keeps sum within 17 bits.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // Example: a 0x200-byte file whose folded sum is 0x1234 gets checksum 0x1434.
  return static_cast<uint32_t>(sum + size);
}

void PeChecksum::AddWord(uint32_t word) {
  sum_ += word;
  sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
}

void PeChecksum::Add(const uint8_t* data, size_t n) {
  const uint64_t fieldEnd = uint64_t{checksumOffset_} + 4;
  size_t i = 0;
  while (i < n) {
    const uint64_t at = at_ + i;
    // Whole words away from the checksum field: the common, fast case.
    if (at % 2 == 0 && (at >= fieldEnd || at + 2 <= checksumOffset_) && i + 2 <= n) {
      size_t end = n;
      // Stops the run at the field's start, so the field's bytes take the byte-by-byte path.
      // Example: field at 0xD8 and position 0xD0 give a run of 8 bytes.
      if (at < checksumOffset_) end = static_cast<size_t>(std::min<uint64_t>(n, i + (checksumOffset_ - at)));
      for (; i + 2 <= end; i += 2) AddWord(data[i] | uint32_t{data[i + 1]} << 8);
      continue;
    }
    // Field bytes count as zero; an even-position byte waits in low_ for its odd partner, which
    // may arrive in the next call.
    const uint32_t value = at >= checksumOffset_ && at < fieldEnd ? 0 : data[i];
    if (at % 2 == 0) {
      low_ = value;
    } else {
      AddWord(low_ | value << 8);
      low_ = 0;
    }
    ++i;
  }
  at_ += n;
}

void PeChecksum::AddZeros(uint64_t n) {
  if (n == 0) return;
  // A pending even byte is completed with a zero partner; after that, zero words add nothing, so
  // only the position advances.
  if (at_ % 2 == 1) {
    AddWord(low_);
    low_ = 0;
  }
  at_ += n;
}

uint32_t PeChecksum::Value() const {
  uint64_t sum = sum_;
  // An unpaired last byte counts as a word with a zero high byte, summed into a copy so that Add
  // can continue afterwards.
  if (at_ % 2 == 1) {
    sum += low_;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // As in ComputePeChecksum, the byte count is added to the folded sum.
  return static_cast<uint32_t>(sum + at_);
}

}  // namespace pe
