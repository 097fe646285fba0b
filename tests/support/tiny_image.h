#pragma once
// Small PE images made in memory for the PE library's tests: a header, a
// section table and sections laid out the way the GNU linker does it, and a
// loader that maps an image at a chosen base and applies its relocations, as
// Windows does for a program marked for a random base.

#include <cstdint>
#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "pe/resource_tree.h"

namespace petest {

struct TinySection {
  std::string name;
  uint32_t characteristics = 0;
  std::vector<uint8_t> data;
  uint32_t virtualSize = 0;  // 0: the data's size
};

// A data directory placed inside one of the sections.
struct TinyDirectory {
  size_t index = 0;
  size_t section = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

struct TinyImage {
  uint16_t machine = pe::kMachineI386;
  bool pe32Plus = false;
  uint16_t characteristics = pe::kFileExecutableImage | 0x0100;  // 32-bit machine
  uint16_t subsystem = pe::kSubsystemWindowsGui;
  uint16_t dllCharacteristics = pe::kDllCharDynamicBase | pe::kDllCharNxCompat;
  uint32_t fileAlignment = 0x200;
  uint32_t sectionAlignment = 0x1000;
  uint32_t imageBase = 0x400000;
  uint32_t sizeOfInitializedData = 0;  // 0: the sum of the initialised sections' raw sizes
  std::vector<TinySection> sections;
  std::vector<TinyDirectory> directories;
  bool writeChecksum = true;
  std::vector<uint8_t> overlay;  // after the last section
};

constexpr uint32_t kHeadersSize = 0x400;
constexpr uint32_t kDosStubSize = 0x80;  // e_lfanew

// Where section i is loaded, before layout (sections follow each other).
uint32_t SectionRva(const TinyImage& image, size_t index);

std::vector<uint8_t> Layout(const TinyImage& image);

// The program the tests use: .text holding two absolute addresses (one of
// .data, one of .text itself), .data, .rsrc with these resources (none:
// no resource section) and .reloc with the two fix-ups, in the GNU linker's
// order. A certificate table can be appended as an overlay.
TinyImage StandardImage(const std::vector<pe::ResourceEntry>& resources, bool withResourceSection = true);

// Offsets in .text of the two addresses, and what they hold at the
// preferred base.
constexpr uint32_t kTextAddressOfData = 0x10;
constexpr uint32_t kTextAddressOfText = 0x20;
constexpr uint32_t kDataTarget = 4;     // .data + 4
constexpr uint32_t kTextTarget = 0x40;  // .text + 0x40

// The image mapped at `base`: SizeOfImage bytes, headers and sections in
// place, every base relocation applied. Throws std::runtime_error when a
// relocation does not fit the image.
std::vector<uint8_t> MapAt(const pe::PeImage& image, uint32_t base);

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t offset);

pe::ResourceEntry Resource(pe::ResourceName type, pe::ResourceName name, uint16_t language, std::string data);

}  // namespace petest
