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
constexpr uint32_t kMaxDataDirectories = 16;

// Optional header fields, by offset from its start.
constexpr size_t kOptSizeOfInitializedData = 8;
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
constexpr size_t kOptDirectoryCount64 = 108;
constexpr size_t kOptDirectories64 = 112;

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The extent a section occupies in memory: its virtual size, or for a
// linker that leaves that zero its raw size.
uint32_t VirtualSpan(const Section& s) { return s.virtualSize != 0 ? s.virtualSize : s.rawSize; }

}  // namespace

PeImage::PeImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
  const auto& b = bytes_;
  if (b.size() < 2 || b[0] != 'M' || b[1] != 'Z') throw PeError("not a PE image (no MZ header)");
  Need(b, 0, kDosHeaderSize, "the DOS header");
  const uint32_t newHeader = Read32(b, kNewHeaderPointerOffset, "the DOS header");
  Need(b, newHeader, 4, "the PE signature");
  if (b[newHeader] != 'P' || b[newHeader + 1] != 'E' || b[newHeader + 2] != 0 || b[newHeader + 3] != 0)
    throw PeError("not a PE image (no PE signature at " + Hex(newHeader) + ")");

  fileHeaderOffset_ = newHeader + size_t{4};
  Need(b, fileHeaderOffset_, kFileHeaderSize, "the COFF file header");
  const uint8_t* fh = b.data() + fileHeaderOffset_;
  machine_ = Le16(fh);
  const uint16_t sectionCount = Le16(fh + 2);
  const uint16_t optionalSize = Le16(fh + 16);
  characteristics_ = Le16(fh + 18);

  optionalHeaderOffset_ = fileHeaderOffset_ + kFileHeaderSize;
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
  if (sizeOfHeaders_ > b.size()) throw PeError("cut short: the headers (" + Hex(sizeOfHeaders_) + " bytes)");

  sectionTableOffset_ = optionalHeaderOffset_ + optionalSize;
  Need(b, sectionTableOffset_, size_t{sectionCount} * kSectionHeaderSize, "the section table");
  if (sectionTableOffset_ + size_t{sectionCount} * kSectionHeaderSize > sizeOfHeaders_)
    throw PeError("damaged: the section table runs past SizeOfHeaders");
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
    if (s.rawSize != 0 && !FitsIn(s.rawOffset, s.rawSize, b.size()))
      throw PeError("cut short: section " + s.name + " ends at " + Hex(uint64_t{s.rawOffset} + s.rawSize) +
                    ", the file at " + Hex(b.size()));
    if (s.virtualAddress < nextFree)
      throw PeError("damaged: section " + s.name + " at " + Hex(s.virtualAddress) + " overlaps the one before it");
    nextFree = AlignUp(uint64_t{s.virtualAddress} + VirtualSpan(s), sectionAlignment_);
    if (nextFree > sizeOfImage_)
      throw PeError("damaged: section " + s.name + " ends past SizeOfImage " + Hex(sizeOfImage_));
    sections_.push_back(std::move(s));
  }
}

DataDirectory PeImage::Directory(size_t index) const {
  return index < directories_.size() ? directories_[index] : DataDirectory{};
}

uint32_t PeImage::ComputedChecksum() const { return ComputePeChecksum(bytes_.data(), bytes_.size(), ChecksumOffset()); }

const Section* PeImage::SectionAt(uint32_t rva) const {
  for (const Section& s : sections_) {
    if (rva >= s.virtualAddress && rva - s.virtualAddress < VirtualSpan(s)) return &s;
  }
  return nullptr;
}

size_t PeImage::FileOffsetOf(uint32_t rva, uint32_t size, const char* what) const {
  const Section* s = SectionAt(rva);
  if (s == nullptr) throw PeError(std::string("damaged: ") + what + " at RVA " + Hex(rva) + " lies in no section");
  const uint32_t inSection = rva - s->virtualAddress;
  if (!FitsIn(inSection, size, s->rawSize))
    throw PeError(std::string("damaged: ") + what + " at RVA " + Hex(rva) + " (" + std::to_string(size) +
                  " bytes) runs past the data of section " + s->name);
  return size_t{s->rawOffset} + inSection;
}

uint32_t ComputePeChecksum(const uint8_t* data, size_t size, size_t checksumOffset) {
  auto byteAt = [&](size_t i) -> uint32_t {
    if (i >= size || (i >= checksumOffset && i - checksumOffset < 4)) return 0;
    return data[i];
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 2) {
    sum += byteAt(i) | (byteAt(i + 1) << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + size);
}

}  // namespace pe
