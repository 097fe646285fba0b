#pragma once
// A PE/COFF image read from bytes in memory: the headers, the section table
// and the data directories, every offset checked against the bytes before it
// is used. Portable: no OS calls, no mapping; the image is never executed.
//
// Only what our tools need is interpreted. Everything else stays in the bytes
// and is copied untouched by the writer (image_writer.h).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

// Every fault of an image: the text says what is wrong in the reader's terms,
// beginning "not a PE image", "cut short: ..." or "damaged: ...".
class PeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How these messages write offsets, addresses and fields: "0x" and capital
// hex digits, at least `digits` of them ("0x1F", Hex(0x1F, 8) "0x0000001F").
std::string Hex(uint64_t value, int digits = 1);

// The bytes in memory end before what was to be read: only the head of the
// file is held (PeImage's second constructor), and `needed` bytes of it
// would answer. Not a fault of the file.
class PeHeadTooShort : public PeError {
 public:
  PeHeadTooShort(const std::string& what, uint64_t needed) : PeError(what), needed_(needed) {}
  uint64_t Needed() const { return needed_; }

 private:
  uint64_t needed_;
};

// File header: Machine.
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArmNt = 0x01C4;
constexpr uint16_t kMachineArm64 = 0xAA64;
// File header: Characteristics.
constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint16_t kFileExecutableImage = 0x0002;
constexpr uint16_t kFileDll = 0x2000;
// Optional header: Magic.
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint16_t kMagicPe32Plus = 0x020B;
// Optional header: Subsystem.
constexpr uint16_t kSubsystemWindowsGui = 2;
constexpr uint16_t kSubsystemWindowsConsole = 3;
// Optional header: DllCharacteristics.
constexpr uint16_t kDllCharDynamicBase = 0x0040;
constexpr uint16_t kDllCharNxCompat = 0x0100;
// Section header: Characteristics.
constexpr uint32_t kSectionCode = 0x00000020;
constexpr uint32_t kSectionInitializedData = 0x00000040;
constexpr uint32_t kSectionUninitializedData = 0x00000080;
constexpr uint32_t kSectionMemDiscardable = 0x02000000;
constexpr uint32_t kSectionMemExecute = 0x20000000;
constexpr uint32_t kSectionMemRead = 0x40000000;
constexpr uint32_t kSectionMemWrite = 0x80000000;

// Indexes of the data directories we look at.
enum DataDirectoryIndex : size_t {
  kDirectoryExport = 0,
  kDirectoryImport = 1,
  kDirectoryResource = 2,
  kDirectoryException = 3,
  kDirectorySecurity = 4,  // the certificate table: a file offset, not an RVA
  kDirectoryBaseReloc = 5,
  kDirectoryDebug = 6,
};

// One row of the section table. The name is the eight-byte field up to its
// first NUL (a long name "/123" is kept as written).
struct Section {
  std::string name;
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawOffset = 0;  // PointerToRawData
  uint32_t rawSize = 0;    // SizeOfRawData
  uint32_t characteristics = 0;
};

// A data directory: where (RVA, or file offset for the certificate table)
// and how large. Both zero when absent.
struct DataDirectory {
  uint32_t address = 0;
  uint32_t size = 0;
};

// The parsed image. Construction checks the DOS and NT headers, the optional
// header's size against its magic, the section table and every section's raw
// data against the bytes, and throws PeError when any of it does not hold.
class PeImage {
 public:
  explicit PeImage(std::vector<uint8_t> bytes);
  // Only the first bytes of a file of fileSize bytes, for a file too large to
  // hold: sections are checked against fileSize, Bytes() is the head, and
  // what lies beyond it is read by the caller. Headers beyond the head:
  // PeHeadTooShort.
  PeImage(std::vector<uint8_t> head, uint64_t fileSize);

  // The whole file, or its head (see above).
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  uint64_t FileSize() const { return fileSize_; }

  uint16_t Machine() const { return machine_; }
  bool IsPe32Plus() const { return magic_ == kMagicPe32Plus; }
  uint16_t Characteristics() const { return characteristics_; }
  bool IsDll() const { return (characteristics_ & kFileDll) != 0; }
  uint16_t Subsystem() const { return subsystem_; }
  uint16_t DllCharacteristics() const { return dllCharacteristics_; }
  uint64_t ImageBase() const { return imageBase_; }
  uint32_t FileAlignment() const { return fileAlignment_; }
  uint32_t SectionAlignment() const { return sectionAlignment_; }
  uint32_t SizeOfImage() const { return sizeOfImage_; }
  uint32_t SizeOfHeaders() const { return sizeOfHeaders_; }
  uint32_t SizeOfInitializedData() const { return sizeOfInitializedData_; }

  const std::vector<Section>& Sections() const { return sections_; }
  // Directories as many as the header declares (at most 16); Directory()
  // answers an absent one with zeros.
  const std::vector<DataDirectory>& DataDirectories() const { return directories_; }
  DataDirectory Directory(size_t index) const;

  uint32_t StoredChecksum() const { return storedChecksum_; }
  // Over Bytes(): the file's checksum only when the whole file is held.
  uint32_t ComputedChecksum() const;

  // Where header fields lie in the file, for the writer that patches them.
  size_t FileHeaderOffset() const { return fileHeaderOffset_; }          // COFF file header
  size_t OptionalHeaderOffset() const { return optionalHeaderOffset_; }
  size_t ChecksumOffset() const { return optionalHeaderOffset_ + 64; }   // same in PE32 and PE32+
  size_t DataDirectoryOffset() const { return dataDirectoryOffset_; }
  size_t SectionTableOffset() const { return sectionTableOffset_; }

  // The section whose virtual range holds rva, or nullptr.
  const Section* SectionAt(uint32_t rva) const;
  // File offset of [rva, rva + size) when the whole range lies in one
  // section's raw data; otherwise PeError "damaged: <what> ...".
  size_t FileOffsetOf(uint32_t rva, uint32_t size, const char* what) const;

 private:
  void Parse();

  std::vector<uint8_t> bytes_;
  uint64_t fileSize_ = 0;
  uint16_t machine_ = 0;
  uint16_t magic_ = 0;
  uint16_t characteristics_ = 0;
  uint16_t subsystem_ = 0;
  uint16_t dllCharacteristics_ = 0;
  uint64_t imageBase_ = 0;
  uint32_t fileAlignment_ = 0;
  uint32_t sectionAlignment_ = 0;
  uint32_t sizeOfImage_ = 0;
  uint32_t sizeOfHeaders_ = 0;
  uint32_t sizeOfInitializedData_ = 0;
  uint32_t storedChecksum_ = 0;
  size_t fileHeaderOffset_ = 0;
  size_t optionalHeaderOffset_ = 0;
  size_t dataDirectoryOffset_ = 0;
  size_t sectionTableOffset_ = 0;
  std::vector<Section> sections_;
  std::vector<DataDirectory> directories_;
};

// The optional header's CheckSum as the loader and the signing tools compute
// it: 16-bit one's-complement sum of the file's little-endian words (an odd
// last byte counts as a word), the four bytes at checksumOffset counted as
// zero, plus the file size.
uint32_t ComputePeChecksum(const uint8_t* data, size_t size, size_t checksumOffset);

// The same checksum over a file given piece by piece, in order, so a file
// too large to hold is summed as it is written or read.
class PeChecksum {
 public:
  explicit PeChecksum(size_t checksumOffset) : checksumOffset_(checksumOffset) {}
  // The next n bytes of the file.
  void Add(const uint8_t* data, size_t n);
  // The next n bytes of the file, all zero.
  void AddZeros(uint64_t n);
  // The checksum of everything added so far.
  uint32_t Value() const;

 private:
  void AddWord(uint32_t word);

  size_t checksumOffset_;
  uint64_t at_ = 0;   // bytes added
  uint64_t sum_ = 0;  // folded to 16 bits after every word
  uint32_t low_ = 0;  // an even position's byte waiting for its partner
};

}  // namespace pe
