// The resource tree: the order the loader's binary search needs, a round
// trip through an image, a tree written by hand, and damaged trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "support/tiny_image.h"

namespace {

using pe::ResourceEntry;
using pe::ResourceName;
using petest::Layout;
using petest::Resource;
using petest::StandardImage;

const ResourceName kFile = ResourceName::Named("FILE");

std::vector<ResourceEntry> Mixed() {
  return {
      Resource(kFile, ResourceName::Named("Test2"), 0, "second"),
      Resource(ResourceName::Id(pe::kResourceTypeManifest), ResourceName::Id(1), pe::kLanguageGerman, "<assembly/>"),
      Resource(kFile, ResourceName::Named("Test10"), 0, "tenth"),
      Resource(ResourceName::Id(pe::kResourceTypeString), ResourceName::Id(4090), pe::kLanguageGerman, std::string(32, 'S')),
      Resource(kFile, ResourceName::Named("Test1"), 0, "first, a little longer"),
      Resource(ResourceName::Named("AB"), ResourceName::Id(7), 0x0409, "english"),
      Resource(ResourceName::Named("AB"), ResourceName::Id(7), 0x0407, "german"),
      Resource(ResourceName::Named("AB"), ResourceName::Id(7), 0x0000, "neutral"),
      Resource(kFile, ResourceName::Named("Test1"), 0x0407, ""),  // empty data
  };
}

std::vector<ResourceEntry> Sorted(std::vector<ResourceEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const ResourceEntry& a, const ResourceEntry& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.name != b.name) return a.name < b.name;
    return a.language < b.language;
  });
  return entries;
}

void ExpectSame(const std::vector<ResourceEntry>& got, const std::vector<ResourceEntry>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << i << ": " << got[i].type.ToString();
    EXPECT_EQ(got[i].name, want[i].name) << i << ": " << got[i].name.ToString();
    EXPECT_EQ(got[i].language, want[i].language) << i;
    EXPECT_EQ(got[i].codePage, want[i].codePage) << i;
    EXPECT_EQ(got[i].data, want[i].data) << i;
  }
}

TEST(ResourceName, NamedIsStoredInCapitals) {
  EXPECT_EQ(ResourceName::Named("Test7").name, u"TEST7");
  EXPECT_EQ(ResourceName::Named("file_1-a").name, u"FILE_1-A");
  EXPECT_EQ(ResourceName::Named("Test7").ToString(), "TEST7");
  EXPECT_EQ(ResourceName::Id(24).ToString(), "#24");
  EXPECT_EQ(ResourceName::Raw(u"A\u00e4").ToString(), "A\\u00E4");
  EXPECT_THROW(ResourceName::Named("T\xc3\xa4st"), std::invalid_argument);
}

// The loader turns the name it is asked for into capitals and searches the
// names by their UTF-16 code units, a shorter name before a longer one that
// begins with it; names come before ids, ids ascend.
TEST(ResourceName, DirectoryOrder) {
  struct Case {
    ResourceName lower, higher;
  };
  const Case cases[] = {
      {ResourceName::Raw(u"TEST1"), ResourceName::Raw(u"TEST10")},  // a prefix first
      {ResourceName::Raw(u"TEST10"), ResourceName::Raw(u"TEST2")},  // by unit, not by number
      {ResourceName::Raw(u"Z"), ResourceName::Raw(u"_")},           // 0x5A < 0x5F: no case folding
      {ResourceName::Raw(u"_"), ResourceName::Raw(u"a")},
      {ResourceName::Raw(u"Z"), ResourceName::Raw(u"\u00c4")},      // units, not a locale
      {ResourceName::Raw(u"\uFFFF"), ResourceName::Id(0)},          // every name before every id
      {ResourceName::Id(3), ResourceName::Id(24)},
      {ResourceName::Id(255), ResourceName::Id(256)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.lower < c.higher) << c.lower.ToString() << " < " << c.higher.ToString();
    EXPECT_FALSE(c.higher < c.lower) << c.higher.ToString() << " < " << c.lower.ToString();
  }
}

TEST(ResourceTree, RoundTripThroughAnImage) {
  std::vector<ResourceEntry> entries = Mixed();
  entries[1].codePage = 65001;
  const pe::PeImage image(Layout(StandardImage(entries)));
  ExpectSame(pe::ReadResources(image), Sorted(entries));
}

// Read from the head of the file only, the resources are located where
// ReadResources finds their bytes; a head that ends inside the directory
// asks for more, never for a fault of the file.
TEST(ResourceTree, LocationsFromTheHeadOfTheFile) {
  const std::vector<uint8_t> bytes = Layout(StandardImage(Mixed()));
  const std::vector<ResourceEntry> whole = pe::ReadResources(pe::PeImage(bytes));
  const pe::PeImage full(bytes);
  const size_t directory = full.FileOffsetOf(full.Directory(pe::kDirectoryResource).address, 1, "resources");
  size_t head = directory + 1;
  std::vector<pe::ResourceLocation> found;
  for (;;) {
    try {
      found = pe::ReadResourceLocations(pe::PeImage(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head), bytes.size()));
      break;
    } catch (const pe::PeHeadTooShort& e) {
      ASSERT_GT(e.Needed(), head);
      ASSERT_LE(e.Needed(), bytes.size());
      head = static_cast<size_t>(e.Needed());
    }
  }
  EXPECT_LT(head, bytes.size());  // the data itself was not needed
  ASSERT_EQ(found.size(), whole.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].shape.type, whole[i].type);
    EXPECT_EQ(found[i].shape.name, whole[i].name);
    EXPECT_EQ(found[i].shape.language, whole[i].language);
    EXPECT_EQ(found[i].shape.codePage, whole[i].codePage);
    ASSERT_EQ(found[i].shape.size, whole[i].data.size());
    EXPECT_TRUE(std::equal(whole[i].data.begin(), whole[i].data.end(),
                           bytes.begin() + static_cast<std::ptrdiff_t>(found[i].fileOffset)));
  }
}

TEST(ResourceTree, NoResourceDirectoryIsNoResources) {
  const pe::PeImage image(Layout(StandardImage({}, false)));
  EXPECT_TRUE(pe::ReadResources(image).empty());
}

TEST(ResourceTree, BuildDoesNotDependOnTheOrderGiven) {
  std::vector<ResourceEntry> entries = Mixed();
  const auto first = pe::BuildResourceSection(entries, 0x3000);
  std::reverse(entries.begin(), entries.end());
  EXPECT_EQ(pe::BuildResourceSection(entries, 0x3000), first);
}

TEST(ResourceTree, SameTypeNameAndLanguageTwiceIsRefused) {
  std::vector<ResourceEntry> entries = Mixed();
  entries.push_back(Resource(kFile, ResourceName::Named("test2"), 0, "again"));
  EXPECT_THROW(pe::BuildResourceSection(entries, 0x3000), std::invalid_argument);
  entries.pop_back();
  entries.push_back(Resource(kFile, ResourceName::Raw(u""), 0, "no name"));
  EXPECT_THROW(pe::BuildResourceSection(entries, 0x3000), std::invalid_argument);
}

// The section's bytes as the format lays them down, read here with no help
// from the reader: counts, sorted entries, and every data entry's RVA on an
// 8-byte boundary inside the section.
TEST(ResourceTree, SectionLayout) {
  const uint32_t rva = 0x5000;
  const std::vector<uint8_t> s = pe::BuildResourceSection(Mixed(), rva);
  using petest::Read32;
  auto count16 = [&](size_t at) { return static_cast<unsigned>(s.at(at) | (s.at(at + 1) << 8)); };
  auto nameAt = [&](uint32_t field) {
    EXPECT_TRUE(field & 0x80000000u);
    const size_t at = field & 0x7FFFFFFFu;
    std::u16string text;
    for (unsigned k = 0; k < count16(at); ++k) text.push_back(static_cast<char16_t>(count16(at + 2 + 2 * k)));
    return text;
  };
  // Root: two named types (AB, FILE), then ids 6 and 24.
  EXPECT_EQ(Read32(s, 0), 0u);  // characteristics
  EXPECT_EQ(Read32(s, 4), 0u);  // no time stamp: reproducible
  EXPECT_EQ(count16(12), 2u);
  EXPECT_EQ(count16(14), 2u);
  EXPECT_EQ(nameAt(Read32(s, 16)), u"AB");
  EXPECT_EQ(nameAt(Read32(s, 24)), u"FILE");
  EXPECT_EQ(Read32(s, 32), 6u);
  EXPECT_EQ(Read32(s, 40), 24u);
  // FILE: TEST1, TEST10, TEST2 by code units.
  const size_t file = Read32(s, 28) & 0x7FFFFFFFu;
  ASSERT_TRUE(Read32(s, 28) & 0x80000000u);
  EXPECT_EQ(count16(file + 12), 3u);
  EXPECT_EQ(count16(file + 14), 0u);
  EXPECT_EQ(nameAt(Read32(s, file + 16)), u"TEST1");
  EXPECT_EQ(nameAt(Read32(s, file + 24)), u"TEST10");
  EXPECT_EQ(nameAt(Read32(s, file + 32)), u"TEST2");
  // AB/7: languages 0, 0x407, 0x409, all leaves.
  const size_t ab = Read32(s, 20) & 0x7FFFFFFFu;
  const size_t ab7 = Read32(s, ab + 20) & 0x7FFFFFFFu;
  EXPECT_EQ(count16(ab7 + 12), 0u);
  ASSERT_EQ(count16(ab7 + 14), 3u);
  const uint32_t languages[] = {0, 0x407, 0x409};
  const char* texts[] = {"neutral", "german", "english"};
  for (size_t l = 0; l < 3; ++l) {
    EXPECT_EQ(Read32(s, ab7 + 16 + 8 * l), languages[l]);
    const uint32_t leaf = Read32(s, ab7 + 20 + 8 * l);
    ASSERT_FALSE(leaf & 0x80000000u);
    const uint32_t dataRva = Read32(s, leaf);
    const uint32_t size = Read32(s, leaf + 4);
    EXPECT_EQ(dataRva % 8, 0u);
    ASSERT_GE(dataRva, rva);
    ASSERT_LE(dataRva - rva + size, s.size());
    EXPECT_EQ(std::string(s.begin() + (dataRva - rva), s.begin() + (dataRva - rva + size)), texts[l]);
  }
}

// A tree written byte by byte: one named type with one id entry and one
// language, so the reader is checked against the format, not the writer.
TEST(ResourceTree, ReadsAHandWrittenTree) {
  std::vector<uint8_t> s(0x80, 0);
  auto put16 = [&](size_t at, uint32_t v) { s[at] = static_cast<uint8_t>(v); s[at + 1] = static_cast<uint8_t>(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { for (size_t i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
  petest::TinyImage tiny = StandardImage({}, false);
  tiny.sections.insert(tiny.sections.begin() + 2, petest::TinySection{".rsrc", pe::kSectionInitializedData | pe::kSectionMemRead, {}, 0});
  const uint32_t rva = petest::SectionRva(tiny, 2);
  put16(12, 1);                // root: one named
  put32(16, 0x80000000u | 0x60);  // name at 0x60
  put32(20, 0x80000000u | 0x18);  // type table at 0x18
  put16(0x18 + 14, 1);         // type table: one id
  put32(0x18 + 16, 42);
  put32(0x18 + 20, 0x80000000u | 0x30);
  put16(0x30 + 14, 1);         // name table: one language
  put32(0x30 + 16, 0x0407);
  put32(0x30 + 20, 0x48);      // data entry
  put32(0x48, rva + 0x70);
  put32(0x48 + 4, 5);
  put32(0x48 + 8, 1252);
  put16(0x60, 3);
  put16(0x62, 'B');
  put16(0x64, 'I');
  put16(0x66, 'N');
  for (size_t i = 0; i < 5; ++i) s[0x70 + i] = static_cast<uint8_t>("hello"[i]);
  tiny.sections[2].data = s;
  // The relocation section moved one place down.
  tiny.directories.back().section = 3;
  tiny.directories.push_back({pe::kDirectoryResource, 2, 0, 0x80});
  const auto got = pe::ReadResources(pe::PeImage(Layout(tiny)));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, ResourceName::Raw(u"BIN"));
  EXPECT_EQ(got[0].name, ResourceName::Id(42));
  EXPECT_EQ(got[0].language, 0x0407);
  EXPECT_EQ(got[0].codePage, 1252u);
  EXPECT_EQ(std::string(got[0].data.begin(), got[0].data.end()), "hello");
}

// Damage to one field of a sound tree. Offsets are those of the section
// BuildResourceSection makes of Simple(): root (1 named type), the type
// table (1 named name), the name table (1 language), the data entry, the
// two strings, the data.
std::vector<ResourceEntry> Simple() { return {Resource(kFile, ResourceName::Named("TEST1"), 0, "payload")}; }

TEST(ResourceTree, DamagedTreesAreRefused) {
  constexpr size_t kRootEntry = 16;
  constexpr size_t kTypeTable = 24;
  constexpr size_t kTypeEntry = kTypeTable + 16;
  constexpr size_t kNameTable = kTypeEntry + 8;
  constexpr size_t kNameEntry = kNameTable + 16;
  constexpr size_t kDataEntry = kNameEntry + 8;
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    const char* message;
  };
  const Case cases[] = {
      {"root counts more entries than fit", 12, 0xFFFF0000u | 0x7FFF, "outside the resource directory"},
      {"type table beyond the directory", kRootEntry + 4, 0x80000000u | 0x00FFFFF0u, "outside"},
      {"type name beyond the directory", kRootEntry, 0x80000000u | 0x00FFFFF0u, "outside"},
      {"name counted as id", 12, 0x00010000u, "a name where an id belongs"},
      {"id counted as name", kNameTable + 12, 0x00000001u, "an id where a name belongs"},
      {"type leads to data", kRootEntry + 4, kTypeTable, "leads to data"},
      {"type leads back to the root", kRootEntry + 4, 0x80000000u, "reached twice"},
      {"name leads back to the type table", kTypeEntry + 4, 0x80000000u | kTypeTable, "reached twice"},
      {"language leads to a table", kNameEntry + 4, 0x80000000u | kNameTable, "leads to a table"},
      {"id wider than 16 bits", kNameEntry, 0x00010407u, "wider than 16 bits"},
      {"data entry beyond the directory", kNameEntry + 4, 0x7FFFFFF0u, "outside"},
      {"data outside every section", kDataEntry, 0x00000010u, "lies in no section"},
      {"data runs past its section", kDataEntry + 4, 0x00100000u, "runs past"},
  };
  const petest::TinyImage tiny = StandardImage(Simple());
  const std::vector<uint8_t> good = Layout(tiny);
  const size_t base = pe::PeImage(good).Sections()[2].rawOffset;
  ASSERT_EQ(pe::ReadResources(pe::PeImage(good)).size(), 1u);
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    for (size_t i = 0; i < 4; ++i) bytes[base + c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    try {
      const pe::PeImage image(bytes);
      pe::ReadResources(image);
      ADD_FAILURE() << c.what << " was read";
    } catch (const pe::PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(ResourceTree, DirectoryOutsideTheImageIsRefused) {
  petest::TinyImage tiny = StandardImage(Simple());
  tiny.directories[0].offset = 0x100000;
  EXPECT_THROW(pe::ReadResources(pe::PeImage(Layout(tiny))), pe::PeError);
  tiny.directories[0].offset = 0;
  tiny.directories[0].size = 0x100000;
  EXPECT_THROW(pe::ReadResources(pe::PeImage(Layout(tiny))), pe::PeError);
  tiny.directories[0].size = 8;
  EXPECT_THROW(pe::ReadResources(pe::PeImage(Layout(tiny))), pe::PeError);
}

// Many leaves sharing one large block of data would make the list far
// larger than the file.
TEST(ResourceTree, OverlappingDataIsRefused) {
  std::vector<ResourceEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back(Resource(kFile, ResourceName::Id(static_cast<uint16_t>(i + 1)), 0, "x"));
  entries.push_back(Resource(kFile, ResourceName::Id(100), 0, std::string(0x400, 'D')));
  petest::TinyImage tiny = StandardImage(entries);
  std::vector<uint8_t> bytes = Layout(tiny);
  const pe::PeImage sound(bytes);
  const size_t base = sound.Sections()[2].rawOffset;
  // Every data entry (they follow the tables) points at the large block.
  const auto section = pe::BuildResourceSection(entries, sound.Sections()[2].virtualAddress);
  const size_t tables = 16 + 8 + 16 + 41 * 8 + 41 * (16 + 8);
  const uint32_t big = petest::Read32(section, tables + 40 * 16);
  for (size_t leaf = 0; leaf < 41; ++leaf) {
    for (size_t i = 0; i < 4; ++i) {
      bytes[base + tables + leaf * 16 + i] = static_cast<uint8_t>(big >> (8 * i));
      bytes[base + tables + leaf * 16 + 4 + i] = static_cast<uint8_t>(0x400u >> (8 * i));
    }
  }
  EXPECT_THROW(pe::ReadResources(pe::PeImage(bytes)), pe::PeError);
}

// Any single byte of the section changed to any of a few values: the reader
// either reads a tree or says it is damaged; it never reads out of bounds
// (the sanitizer build checks that).
TEST(ResourceTree, NoByteChangeCrashesTheReader) {
  const std::vector<uint8_t> good = Layout(StandardImage(Mixed()));
  const pe::PeImage sound(good);
  const pe::Section& rsrc = sound.Sections()[2];
  size_t refused = 0;
  for (size_t at = rsrc.rawOffset; at < rsrc.rawOffset + rsrc.virtualSize; ++at) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bytes = good;
      if (bytes[at] == value) continue;
      bytes[at] = value;
      try {
        pe::ReadResources(pe::PeImage(bytes));
      } catch (const pe::PeError&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0u);
}

}  // namespace
