/*
 * Builds small PE images in memory and maps them as a loader would. Layout writes the headers into
 * a kHeadersSize block, appends each section's data padded to fileAlignment, then any overlay,
 * then optionally the checksum. SectionRva places sections back to back after the aligned headers;
 * Layout and StandardImage both rely on it. MapAt copies a parsed pe::PeImage to its virtual
 * addresses and rebases it.
 */
#include "support/tiny_image.h"

#include <algorithm>
#include <stdexcept>

namespace petest {
namespace {

// Rounds up: Align(0x30, 0x200) is 0x200, Align(0, n) is 0.
uint32_t Align(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Writes go through at(), so headers and section table must fit in kHeadersSize bytes or
// std::out_of_range is thrown.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t VirtualSize(const TinySection& s) {
  return s.virtualSize != 0 ? s.virtualSize : static_cast<uint32_t>(s.data.size());
}

}  // namespace

uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16)) |
         (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

uint32_t SectionRva(const TinyImage& image, size_t index) {
  // Each section takes at least one alignment unit, even when empty; with alignment 0x1000 a
  // 0x100-byte first section puts the second 0x1000 after it.
  uint32_t rva = Align(kHeadersSize, image.sectionAlignment);
  for (size_t i = 0; i < index; ++i) rva += Align(std::max<uint32_t>(VirtualSize(image.sections[i]), 1), image.sectionAlignment);
  return rva;
}

std::vector<uint8_t> Layout(const TinyImage& image) {
  std::vector<uint8_t> out(kHeadersSize, 0);
  out[0] = 'M';
  out[1] = 'Z';
  Put32(out, 0x3C, kDosStubSize);
  size_t at = kDosStubSize;
  out[at] = 'P';
  out[at + 1] = 'E';
  const size_t fileHeader = at + 4;
  const size_t optional = fileHeader + 20;
  const size_t optionalSize = image.pe32Plus ? 240 : 224;
  Put16(out, fileHeader, image.machine);
  Put16(out, fileHeader + 2, static_cast<uint32_t>(image.sections.size()));
  Put16(out, fileHeader + 16, static_cast<uint32_t>(optionalSize));
  Put16(out, fileHeader + 18, image.characteristics);
  Put16(out, optional, image.pe32Plus ? pe::kMagicPe32Plus : pe::kMagicPe32);
  // PE32+ keeps an eight-byte image base at 24, PE32 a four-byte one at 28; only the low 32 bits
  // are written.
  if (image.pe32Plus) {
    Put32(out, optional + 24, image.imageBase);
  } else {
    Put32(out, optional + 28, image.imageBase);
  }
  Put32(out, optional + 32, image.sectionAlignment);
  Put32(out, optional + 36, image.fileAlignment);
  Put16(out, optional + 40, 4);  // operating system 4.0
  Put16(out, optional + 48, 4);  // subsystem 4.0
  Put32(out, optional + 60, kHeadersSize);
  Put16(out, optional + 68, image.subsystem);
  Put16(out, optional + 70, image.dllCharacteristics);
  // The directory count sits at 92 in PE32 and 108 in PE32+, followed by sixteen eight-byte
  // entries.
  const size_t countAt = optional + (image.pe32Plus ? 108 : 92);
  const size_t directories = countAt + 4;
  Put32(out, countAt, 16);

  const size_t table = optional + optionalSize;
  uint32_t raw = kHeadersSize;
  uint32_t initialized = 0;
  for (size_t i = 0; i < image.sections.size(); ++i) {
    const TinySection& s = image.sections[i];
    const size_t h = table + i * 40;
    std::copy(s.name.begin(), s.name.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(8, s.name.size())),
              out.begin() + static_cast<std::ptrdiff_t>(h));
    const uint32_t rawSize = Align(static_cast<uint32_t>(s.data.size()), image.fileAlignment);
    Put32(out, h + 8, VirtualSize(s));
    Put32(out, h + 12, SectionRva(image, i));
    Put32(out, h + 16, rawSize);
    // Raw data follows the headers in section order; a section with no data gets file offset 0 and
    // no file space.
    Put32(out, h + 20, rawSize == 0 ? 0 : raw);
    Put32(out, h + 36, s.characteristics);
    if (s.characteristics & pe::kSectionInitializedData) initialized += rawSize;
    raw += rawSize;
  }
  // SizeOfImage is the RVA just past the last section.
  const uint32_t end = SectionRva(image, image.sections.size());
  Put32(out, optional + 56, end);
  Put32(out, optional + 8, image.sizeOfInitializedData != 0 ? image.sizeOfInitializedData : initialized);
  for (const TinyDirectory& d : image.directories) {
    Put32(out, directories + d.index * 8, SectionRva(image, d.section) + d.offset);
    Put32(out, directories + d.index * 8 + 4, d.size);
  }
  for (const TinySection& s : image.sections) {
    std::vector<uint8_t> data = s.data;
    data.resize(Align(static_cast<uint32_t>(data.size()), image.fileAlignment), 0);
    out.insert(out.end(), data.begin(), data.end());
  }
  if (!image.overlay.empty()) {
    // The overlay follows all sections and the security directory records its file offset and
    // size.
    Put32(out, directories + pe::kDirectorySecurity * 8, static_cast<uint32_t>(out.size()));
    Put32(out, directories + pe::kDirectorySecurity * 8 + 4, static_cast<uint32_t>(image.overlay.size()));
    out.insert(out.end(), image.overlay.begin(), image.overlay.end());
  }
  // Computed last so it covers the finished bytes; the checksum field's offset is passed to
  // ComputePeChecksum.
  if (image.writeChecksum) Put32(out, optional + 64, pe::ComputePeChecksum(out.data(), out.size(), optional + 64));
  return out;
}

TinyImage StandardImage(const std::vector<pe::ResourceEntry>& resources, bool withResourceSection) {
  TinyImage image;
  TinySection text{".text", pe::kSectionCode | pe::kSectionMemExecute | pe::kSectionMemRead, std::vector<uint8_t>(0x100, 0x90), 0};
  TinySection data{".data", pe::kSectionInitializedData | pe::kSectionMemRead | pe::kSectionMemWrite,
                   std::vector<uint8_t>(0x30, 0xDA), 0};
  image.sections = {text, data};
  const uint32_t textRva = SectionRva(image, 0);
  const uint32_t dataRva = SectionRva(image, 1);
  Put32(image.sections[0].data, kTextAddressOfData, image.imageBase + dataRva + kDataTarget);
  Put32(image.sections[0].data, kTextAddressOfText, image.imageBase + textRva + kTextTarget);
  if (withResourceSection) {
    // Asked for before the section is added: SectionRva sums only sections before the index, so
    // the value is already final.
    const uint32_t rsrcRva = SectionRva(image, 2);
    TinySection rsrc{".rsrc", pe::kSectionInitializedData | pe::kSectionMemRead | pe::kSectionMemWrite,
                     pe::BuildResourceSection(resources, rsrcRva), 0};
    image.directories.push_back({pe::kDirectoryResource, 2, 0, static_cast<uint32_t>(rsrc.data.size())});
    image.sections.push_back(rsrc);
  }
  std::vector<uint8_t> reloc(12, 0);
  Put32(reloc, 0, textRva);
  Put32(reloc, 4, 12);
  // Type 3 in the top four bits, offset in the low twelve, so both kText offsets must stay below
  // 0x1000; 12 bytes are the 8-byte head plus two entries.
  Put16(reloc, 8, (3u << 12) | kTextAddressOfData);
  Put16(reloc, 10, (3u << 12) | kTextAddressOfText);
  image.directories.push_back({pe::kDirectoryBaseReloc, image.sections.size(), 0, 12});
  image.sections.push_back({".reloc", pe::kSectionInitializedData | pe::kSectionMemRead | pe::kSectionMemDiscardable, reloc, 0});
  return image;
}

std::vector<uint8_t> MapAt(const pe::PeImage& image, uint32_t base) {
  std::vector<uint8_t> memory(image.SizeOfImage(), 0);
  const auto& bytes = image.Bytes();
  std::copy(bytes.begin(), bytes.begin() + image.SizeOfHeaders(), memory.begin());
  for (const pe::Section& s : image.Sections()) {
    // Copies at most the raw size, and no more than the virtual size when set; the rest stays
    // zero.
    const uint32_t length = std::min(s.rawSize, s.virtualSize != 0 ? s.virtualSize : s.rawSize);
    if (uint64_t{s.virtualAddress} + length > memory.size()) throw std::runtime_error("section past SizeOfImage");
    std::copy(bytes.begin() + s.rawOffset, bytes.begin() + s.rawOffset + length, memory.begin() + s.virtualAddress);
  }
  // Wraps modulo 2^32: ImageBase 0x400000 mapped at 0x10000000 gives 0xFC00000, turning a stored
  // 0x401010 into 0x10001010.
  const uint32_t delta = base - static_cast<uint32_t>(image.ImageBase());
  const pe::DataDirectory relocs = image.Directory(pe::kDirectoryBaseReloc);
  for (uint32_t at = relocs.address; at + 8 <= relocs.address + relocs.size;) {
    const uint32_t page = Read32(memory, at);
    const uint32_t size = Read32(memory, at + 4);
    // Also keeps a zero size from leaving `at` unchanged and looping forever.
    if (size < 8) throw std::runtime_error("relocation block too small");
    for (uint32_t k = 8; k + 2 <= size; k += 2) {
      const uint32_t entry = memory.at(at + k) | (memory.at(at + k + 1) << 8);
      if ((entry >> 12) == 0) continue;
      if ((entry >> 12) != 3) throw std::runtime_error("unexpected relocation type");
      const uint32_t site = page + (entry & 0xFFF);
      Put32(memory, site, Read32(memory, site) + delta);
    }
    at += size;
  }
  return memory;
}

pe::ResourceEntry Resource(pe::ResourceName type, pe::ResourceName name, uint16_t language, std::string data) {
  pe::ResourceEntry e;
  e.type = std::move(type);
  e.name = std::move(name);
  e.language = language;
  e.data.assign(data.begin(), data.end());
  return e;
}

}  // namespace petest
