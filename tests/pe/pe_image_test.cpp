// PeImage: the header fields, the checksum, what kind of program an image
// is, and that no cut or damaged header gets past the reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "pe/program_kind.h"
#include "support/tiny_image.h"

namespace {

using petest::Layout;
using petest::StandardImage;
using petest::TinyImage;

// A single manifest entry, enough for StandardImage to give the template a resource section.
std::vector<pe::ResourceEntry> SomeResources() {
  return {petest::Resource(pe::ResourceName::Id(pe::kResourceTypeManifest), pe::ResourceName::Id(1), pe::kLanguageGerman,
                           "<assembly/>")};
}

TEST(PeImage, ReadsTheHeaderFields) {
  const TinyImage tiny = StandardImage(SomeResources());
  const pe::PeImage image(Layout(tiny));
  EXPECT_EQ(image.Machine(), pe::kMachineI386);
  EXPECT_FALSE(image.IsPe32Plus());
  EXPECT_FALSE(image.IsDll());
  EXPECT_EQ(image.Subsystem(), pe::kSubsystemWindowsGui);
  EXPECT_EQ(image.DllCharacteristics(), pe::kDllCharDynamicBase | pe::kDllCharNxCompat);
  EXPECT_EQ(image.ImageBase(), 0x400000u);
  EXPECT_EQ(image.FileAlignment(), 0x200u);
  EXPECT_EQ(image.SectionAlignment(), 0x1000u);
  // SectionRva(tiny, 4) is where a fifth section would start, so SizeOfImage ends exactly after
  // the fourth.
  EXPECT_EQ(image.SizeOfImage(), petest::SectionRva(tiny, 4));
  ASSERT_EQ(image.Sections().size(), 4u);
  const char* names[] = {".text", ".data", ".rsrc", ".reloc"};
  // Sections are laid out back to back in table order, starting right after the headers.
  uint32_t raw = petest::kHeadersSize;
  for (size_t i = 0; i < 4; ++i) {
    const pe::Section& s = image.Sections()[i];
    EXPECT_EQ(s.name, names[i]);
    EXPECT_EQ(s.virtualAddress, petest::SectionRva(tiny, i));
    // The virtual size is the section's unpadded data length; rawSize may be larger.
    EXPECT_EQ(s.virtualSize, tiny.sections[i].data.size());
    EXPECT_EQ(s.rawOffset, raw);
    EXPECT_EQ(s.characteristics, tiny.sections[i].characteristics);
    raw += s.rawSize;
  }
  EXPECT_EQ(raw, image.Bytes().size());
  EXPECT_EQ(image.DataDirectories().size(), 16u);
  EXPECT_EQ(image.Directory(pe::kDirectoryResource).address, petest::SectionRva(tiny, 2));
  EXPECT_EQ(image.Directory(pe::kDirectoryBaseReloc).address, petest::SectionRva(tiny, 3));
  EXPECT_EQ(image.Directory(pe::kDirectoryBaseReloc).size, 12u);
  // An index past the 16 directories gives an empty entry rather than throwing.
  EXPECT_EQ(image.Directory(99).size, 0u);
  EXPECT_NE(image.StoredChecksum(), 0u);
  // The stored checksum is not zero and equals the one computed from the bytes.
  EXPECT_EQ(image.StoredChecksum(), image.ComputedChecksum());
}

TEST(PeImage, FileOffsetsOnlyInsideASectionsData) {
  const TinyImage tiny = StandardImage(SomeResources());
  const pe::PeImage image(Layout(tiny));
  const pe::Section& data = image.Sections()[1];
  // FileOffsetOf maps an RVA inside a section to rawOffset plus the same distance.
  EXPECT_EQ(image.FileOffsetOf(data.virtualAddress + 4, 8, "x"), data.rawOffset + 4u);
  EXPECT_EQ(image.SectionAt(data.virtualAddress + 0x2F), &data);
  // SectionAt uses the virtual size, which is 0x30 for this .data: 0x2F is inside and 0x30 is past
  // the end.
  EXPECT_EQ(image.SectionAt(data.virtualAddress + 0x30), nullptr);  // past the virtual size
  // Starting at +4, a length of rawSize runs 4 bytes past the section's raw data.
  EXPECT_THROW(image.FileOffsetOf(data.virtualAddress + 4, data.rawSize, "x"), pe::PeError);
  EXPECT_THROW(image.FileOffsetOf(0x10, 4, "x"), pe::PeError);  // in the headers, no section
  // 0xFFFFFFF0 + 0x20 wraps past 32 bits and must be refused, not wrapped.
  EXPECT_THROW(image.FileOffsetOf(0xFFFFFFF0u, 0x20, "x"), pe::PeError);
}

// Sums worked out by hand: words are little-endian, the checksum field counts
// as zero, carries fold back in, the file size is added at the end.
TEST(PeChecksum, KnownValues) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t checksumOffset;
    uint32_t expected;
  };
  // Worked out by hand. 0x0201+0x0403+0x0005 = 0x0609, plus size 5. With the field at 0,
  // 0xFFFFFFFF is skipped, leaving 0x0005+5. 0xFFFF+0x0001 = 0x10000, which folds to 0x0001.
  // 0xFFFF+0xFFFF = 0x1FFFE folds to 0xFFFF, and adding 0x0003 folds again to 0x0003.
  const Case cases[] = {
      {"empty", {}, 0, 0},
      {"words and an odd last byte", {0x01, 0x02, 0x03, 0x04, 0x05}, 100, 0x0201 + 0x0403 + 0x0005 + 5},
      {"the field is skipped", {0xFF, 0xFF, 0xFF, 0xFF, 0x05}, 0, 0x0005 + 5},
      {"the field in the middle", {0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x02, 0x00}, 2, 0x0003 + 8},
      {"a carry folds back", {0xFF, 0xFF, 0x01, 0x00}, 100, 0x0001 + 4},
      {"two carries", {0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00}, 100, 0x0003 + 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pe::ComputePeChecksum(c.bytes.data(), c.bytes.size(), c.checksumOffset), c.expected) << c.what;
  }
}

TEST(PeChecksum, ChangesWithAnyByteOutsideTheField) {
  std::vector<uint8_t> bytes = Layout(StandardImage(SomeResources()));
  const pe::PeImage image(bytes);
  const uint32_t sum = image.ComputedChecksum();
  // The probes are the first byte, e_lfanew at 0x3C, the first byte after the field, and the last
  // byte of the file.
  for (size_t at : {size_t{0}, size_t{0x3C}, image.ChecksumOffset() + 4, bytes.size() - 1}) {
    std::vector<uint8_t> changed = bytes;
    changed[at] ^= 0x01;
    EXPECT_NE(pe::ComputePeChecksum(changed.data(), changed.size(), image.ChecksumOffset()), sum) << at;
  }
  bytes[image.ChecksumOffset()] ^= 0x5A;  // the field itself does not count
  EXPECT_EQ(pe::ComputePeChecksum(bytes.data(), bytes.size(), image.ChecksumOffset()), sum);
}

// A file summed piece by piece, as a set too large to hold is written and
// read, has the checksum of the whole: pieces of odd lengths, a piece that
// ends inside the checksum field, zeros given as a count, an odd file size.
TEST(PeChecksum, PieceByPieceIsTheWholeFilesSum) {
  std::vector<uint8_t> bytes = Layout(StandardImage(SomeResources()));
  const size_t field = pe::PeImage(bytes).ChecksumOffset();
  for (size_t i = 0; i < bytes.size(); ++i)
    if (i % 7 == 0 || i % 11 == 0) bytes[i] = static_cast<uint8_t>(0xFF - i % 13);  // carries in every fold
  struct Case {
    const char* what;
    std::vector<size_t> cuts;  // where a new piece begins
    bool trimOdd;              // the file one byte shorter, an odd size
  };
  const Case cases[] = {
      {"one piece", {}, false},
      {"odd pieces", {1, 4, 9, 100, 101, 777}, false},
      {"a cut inside the field", {field + 1, field + 3}, false},
      {"a cut at the field", {field, field + 4}, true},
      {"single bytes around the field", {field - 1, field, field + 1, field + 2, field + 3, field + 4, field + 5}, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = bytes;
    if (c.trimOdd) file.pop_back();
    const uint32_t whole = pe::ComputePeChecksum(file.data(), file.size(), field);
    pe::PeChecksum pieces(field);
    size_t at = 0;
    std::vector<size_t> cuts = c.cuts;
    // The file end is the final cut, so the last piece runs to the end. Each piece spans [previous
    // cut, cut).
    cuts.push_back(file.size());
    for (size_t cut : cuts) {
      pieces.Add(file.data() + at, cut - at);
      at = cut;
    }
    EXPECT_EQ(pieces.Value(), whole) << c.what;
  }
  // Zeros counted, not given, at an odd and at an even position.
  std::vector<uint8_t> padded = bytes;
  padded.resize(bytes.size() + 1, 0x5A);
  padded.resize(padded.size() + 4097, 0);
  pe::PeChecksum counted(field);
  counted.Add(padded.data(), bytes.size() + 1);
  // AddZeros(4097) must equal summing 4097 real zero bytes that follow a piece of bytes.size()+1
  // bytes.
  counted.AddZeros(4097);
  EXPECT_EQ(counted.Value(), pe::ComputePeChecksum(padded.data(), padded.size(), field));
}

TEST(PeImage, EveryCutIsCaught) {
  const std::vector<uint8_t> whole = Layout(StandardImage(SomeResources()));
  // Every proper prefix, from zero bytes up, must be refused.
  for (size_t length = 0; length < whole.size(); ++length) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    try {
      pe::PeImage image(cut);
      ADD_FAILURE() << "a cut at " << length << " of " << whole.size() << " bytes was read";
    } catch (const pe::PeError& e) {
      const std::string text = e.what();
      // rfind(prefix, 0) == 0 tests whether the message starts with the prefix.
      EXPECT_TRUE(text.rfind("not a PE image", 0) == 0 || text.rfind("cut short: ", 0) == 0 ||
                  text.rfind("damaged: ", 0) == 0)
          << length << ": " << text;
    }
  }
}

// Header damage: one field at a time, each must be refused by name.
TEST(PeImage, DamagedHeadersAreRefused) {
  const std::vector<uint8_t> good = Layout(StandardImage(SomeResources()));
  const pe::PeImage reference(good);
  const size_t fileHeader = reference.FileHeaderOffset();
  const size_t optional = reference.OptionalHeaderOffset();
  const size_t table = reference.SectionTableOffset();
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    int width;
    const char* message;
  };
  // Offsets follow the PE32 headers. fileHeader+2 is NumberOfSections and +16 is
  // SizeOfOptionalHeader. optional+32, +36, +56, +60 and +92 are SectionAlignment, FileAlignment,
  // SizeOfImage, SizeOfHeaders and NumberOfRvaAndSizes. In the table, each 40-byte header has
  // VirtualAddress at 12, SizeOfRawData at 16 and PointerToRawData at 20.
  const Case cases[] = {
      {"no MZ", 0, 'X', 1, "not a PE image"},
      {"e_lfanew past the end", 0x3C, 0x7FFFFFF0u, 4, "cut short"},
      {"e_lfanew to no signature", 0x3C, 0x40, 4, "not a PE image"},
      {"unknown magic", optional, 0x0107, 2, "damaged"},
      {"optional header too small", fileHeader + 16, 0x40, 2, "damaged"},
      {"too many sections for the file", fileHeader + 2, 0xFFFF, 2, "cut short"},
      {"file alignment not a power of two", optional + 36, 0x300, 4, "damaged"},
      {"section alignment below file alignment", optional + 32, 0x100, 4, "damaged"},
      {"headers larger than the file", optional + 60, 0x100000, 4, "cut short"},
      {"section data past the end", table + 40 + 20, 0x100000, 4, "cut short"},
      {"section data size past the end", table + 3 * 40 + 16, 0x10000, 4, "cut short"},
      {"sections overlap", table + 40 + 12, 0x1000, 4, "damaged"},
      {"section past SizeOfImage", optional + 56, 0x2000, 4, "damaged"},
      {"too many directories for the header", optional + 92, 0x40, 4, "damaged"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    // The value is written little-endian across `width` bytes.
    for (int i = 0; i < c.width; ++i) bytes[c.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
    if (std::string(c.what) == "too many directories for the header") {
      // 96 bytes of fixed PE32 optional header plus 8 per directory is 216. The header then holds
      // 15 entries while claiming 0x40.
      bytes[fileHeader + 16] = 96 + 8 * 15;  // room for 15 directories only
      bytes[fileHeader + 17] = 0;
    }
    try {
      pe::PeImage image(bytes);
      ADD_FAILURE() << c.what << " was read";
    } catch (const pe::PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(InspectProgram, TellsKindsApart) {
  struct Case {
    const char* what;
    void (*change)(TinyImage&);
    pe::ProgramKind kind;
    const char* phrase;
  };
  // An image without the executable flag is classed with DLLs, and its description gives that
  // reason. An i386 image in PE32+ format counts as another machine.
  const Case cases[] = {
      {"GUI program", [](TinyImage&) {}, pe::ProgramKind::kWindowsGuiX86, "32-bit x86 Windows GUI program"},
      {"DLL", [](TinyImage& t) { t.characteristics |= pe::kFileDll; }, pe::ProgramKind::kDll, "DLL"},
      {"not executable", [](TinyImage& t) { t.characteristics &= static_cast<uint16_t>(~pe::kFileExecutableImage); },
       pe::ProgramKind::kDll, "not marked as an executable"},
      {"console", [](TinyImage& t) { t.subsystem = pe::kSubsystemWindowsConsole; }, pe::ProgramKind::kConsoleProgram,
       "console program"},
      {"native", [](TinyImage& t) { t.subsystem = 1; }, pe::ProgramKind::kOtherSubsystem, "subsystem 1"},
      {"x64", [](TinyImage& t) { t.machine = pe::kMachineAmd64; t.pe32Plus = true; }, pe::ProgramKind::kOtherMachine,
       "64-bit x64"},
      {"ARM64", [](TinyImage& t) { t.machine = pe::kMachineArm64; t.pe32Plus = true; }, pe::ProgramKind::kOtherMachine,
       "ARM64"},
      {"ARM", [](TinyImage& t) { t.machine = pe::kMachineArmNt; }, pe::ProgramKind::kOtherMachine, "32-bit ARM"},
      {"i386 in PE32+", [](TinyImage& t) { t.pe32Plus = true; }, pe::ProgramKind::kOtherMachine, "PE32+"},
  };
  for (const Case& c : cases) {
    TinyImage tiny = StandardImage(SomeResources());
    c.change(tiny);
    // InspectProgram takes raw bytes and returns a kind and a description.
    const pe::ProgramInspection found = pe::InspectProgram(Layout(tiny));
    EXPECT_EQ(found.kind, c.kind) << c.what << ": " << found.description;
    EXPECT_NE(found.description.find(c.phrase), std::string::npos) << c.what << ": " << found.description;
  }
}

TEST(InspectProgram, NotPeNamesTheReason) {
  // Six bytes of script text: InspectProgram reports the missing MZ header as a result instead of
  // throwing.
  const pe::ProgramInspection text = pe::InspectProgram({'#', '!', '/', 'b', 'i', 'n'});
  EXPECT_EQ(text.kind, pe::ProgramKind::kNotPe);
  EXPECT_NE(text.description.find("no MZ header"), std::string::npos) << text.description;
  std::vector<uint8_t> cut = Layout(StandardImage(SomeResources()));
  // A standard image cut to 0x90 bytes is also reported as not PE, with "cut short" as the reason.
  cut.resize(0x90);
  const pe::ProgramInspection shortened = pe::InspectProgram(cut);
  EXPECT_EQ(shortened.kind, pe::ProgramKind::kNotPe);
  EXPECT_NE(shortened.description.find("cut short"), std::string::npos) << shortened.description;
}

}  // namespace
