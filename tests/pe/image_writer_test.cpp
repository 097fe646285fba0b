// ReplaceResources: the new image holds exactly the new resources in its
// last section, nothing of the old ones, and still loads and relocates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pe/image_writer.h"
#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "support/tiny_image.h"

namespace {

using pe::ResourceEntry;
using pe::ResourceName;
using petest::Layout;
using petest::Resource;
using petest::StandardImage;

// Text at the start of the old named resource; the tests search the raw file bytes for it, so its
// absence after replacement shows no old resource data was copied over.
const std::string kOldMarker = "OLD-RESOURCE-BYTES-THAT-MUST-GO";

// The old set is the German manifest plus a named "OLD" resource holding the marker and 0x1800
// more bytes, enough that the old resources fill more than one 0x1000 page.
std::vector<ResourceEntry> OldResources() {
  return {Resource(ResourceName::Id(pe::kResourceTypeManifest), ResourceName::Id(1), pe::kLanguageGerman, "<assembly/>"),
          Resource(ResourceName::Named("OLD"), ResourceName::Id(1), 0, kOldMarker + std::string(0x1800, 'o'))};
}

// The manifest plus sixteen FILE entries named Test1 to Test16. Entry i holds i*97 copies of
// 'A'+i, so each has its own size and fill. For example, Test3 holds 291 'D' bytes.
std::vector<ResourceEntry> NewResources() {
  std::vector<ResourceEntry> entries = {
      Resource(ResourceName::Id(pe::kResourceTypeManifest), ResourceName::Id(1), pe::kLanguageGerman, "<assembly/>")};
  for (int i = 1; i <= 16; ++i) {
    entries.push_back(Resource(ResourceName::Named("FILE"), ResourceName::Named("Test" + std::to_string(i)), 0,
                               std::string(static_cast<size_t>(i * 97), static_cast<char>('A' + i))));
  }
  return entries;
}

// Byte-level substring search over the whole image, headers and padding included.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Keeps the source image beside the result so tests can compare their sections field by field and
// byte by byte.
struct Replaced {
  pe::PeImage before;
  pe::PeImage after;
};

// `before` is only moved into the result after ReplaceResources has built `after` from it.
Replaced Replace(const petest::TinyImage& tiny, const std::vector<ResourceEntry>& entries) {
  pe::PeImage before(Layout(tiny));
  pe::PeImage after(pe::ReplaceResources(before, entries));
  return {std::move(before), std::move(after)};
}

// Each wanted entry must be found exactly once by type and name, with equal data and language.
// Together with the size check, this leaves no room for extra entries. The marker check on
// `before` shows the search would find the old bytes if they were still there.
TEST(ReplaceResources, HoldsExactlyTheNewResources) {
  const Replaced r = Replace(StandardImage(OldResources()), NewResources());
  const auto got = pe::ReadResources(r.after);
  std::vector<ResourceEntry> want = NewResources();
  ASSERT_EQ(got.size(), want.size());
  for (const ResourceEntry& w : want) {
    const auto found = pe::FindResources(got, w.type, w.name);
    ASSERT_EQ(found.size(), 1u) << w.name.ToString();
    EXPECT_EQ(found[0]->data, w.data) << w.name.ToString();
    EXPECT_EQ(found[0]->language, w.language);
  }
  EXPECT_TRUE(Contains(r.before.Bytes(), kOldMarker));
  EXPECT_FALSE(Contains(r.after.Bytes(), kOldMarker)) << "old resource bytes kept";
}

// The template orders its sections .text, .data, .rsrc, .reloc. Afterwards the resources are last,
// and the first two sections keep their addresses, offsets and raw bytes.
TEST(ReplaceResources, ResourcesLastSectionsBeforeThemUntouched) {
  const Replaced r = Replace(StandardImage(OldResources()), NewResources());
  const auto& before = r.before.Sections();
  const auto& after = r.after.Sections();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].name, ".text");
  EXPECT_EQ(after[1].name, ".data");
  EXPECT_EQ(after[2].name, ".reloc");
  EXPECT_EQ(after[3].name, ".rsrc");
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(after[i].virtualAddress, before[i].virtualAddress);
    EXPECT_EQ(after[i].rawOffset, before[i].rawOffset);
    EXPECT_TRUE(std::equal(r.before.Bytes().begin() + before[i].rawOffset,
                           r.before.Bytes().begin() + before[i].rawOffset + before[i].rawSize,
                           r.after.Bytes().begin() + after[i].rawOffset))
        << before[i].name;
  }
  // The relocations moved into the old resources' place, unchanged.
  EXPECT_EQ(after[2].virtualAddress, before[2].virtualAddress);
  // Index 3 is the old .reloc: the relocation section keeps its own flags but takes the old
  // resources' address.
  EXPECT_EQ(after[2].characteristics, before[3].characteristics);
  EXPECT_TRUE(std::equal(r.before.Bytes().begin() + before[3].rawOffset,
                         r.before.Bytes().begin() + before[3].rawOffset + before[3].rawSize,
                         r.after.Bytes().begin() + after[2].rawOffset));
  // The base relocation directory follows the moved section, and its 12 bytes are kept unchanged.
  EXPECT_EQ(r.after.Directory(pe::kDirectoryBaseReloc).address, after[2].virtualAddress);
  EXPECT_EQ(r.after.Directory(pe::kDirectoryBaseReloc).size, 12u);
  // Sections adjacent in memory, the resources' directory their whole section.
  EXPECT_EQ(after[3].virtualAddress, after[2].virtualAddress + 0x1000);
  // The new resource section takes over the flags of the old one, which was index 2.
  EXPECT_EQ(after[3].characteristics, before[2].characteristics);
  EXPECT_EQ(r.after.Directory(pe::kDirectoryResource).address, after[3].virtualAddress);
  // The directory covers the whole resource section.
  EXPECT_EQ(r.after.Directory(pe::kDirectoryResource).size, after[3].virtualSize);
  // The raw data is padded to FileAlignment, and nothing follows it in the file.
  EXPECT_EQ(after[3].rawSize % r.after.FileAlignment(), 0u);
  EXPECT_EQ(after[3].rawOffset + after[3].rawSize, r.after.Bytes().size());
  // SizeOfImage is the end of the resource section rounded up to a 0x1000 page. For example, a
  // virtual size of 0x1234 at 0x5000 gives 0x5000 + 0x2000 = 0x7000.
  EXPECT_EQ(r.after.SizeOfImage(), after[3].virtualAddress + (after[3].virtualSize + 0xFFFu) / 0x1000u * 0x1000u);
}

TEST(ReplaceResources, HeaderSizesAndChecksumFixed) {
  const Replaced r = Replace(StandardImage(OldResources()), NewResources());
  const auto& before = r.before.Sections();
  const auto& after = r.after.Sections();
  // Only the resource data changes the initialized-data total: the old .rsrc raw size is taken out
  // and the new one added.
  EXPECT_EQ(r.after.SizeOfInitializedData(), r.before.SizeOfInitializedData() - before[2].rawSize + after[3].rawSize);
  // The checksum is rewritten for the new bytes, not kept from the template.
  EXPECT_NE(r.after.StoredChecksum(), r.before.StoredChecksum());
  EXPECT_EQ(r.after.StoredChecksum(), r.after.ComputedChecksum());
}

// The image is marked for a random base: mapped elsewhere, the relocations
// (moved with their section) still fix both addresses in .text.
TEST(ReplaceResources, RelocationsStillApply) {
  const petest::TinyImage tiny = StandardImage(OldResources());
  const Replaced r = Replace(tiny, NewResources());
  const uint32_t base = 0x10000000;
  // Mapped at 0x10000000 rather than its own base, so the relocations have to be applied for the
  // two slots to hold these values.
  const std::vector<uint8_t> memory = petest::MapAt(r.after, base);
  const uint32_t text = r.after.Sections()[0].virtualAddress;
  const uint32_t data = r.after.Sections()[1].virtualAddress;
  EXPECT_EQ(petest::Read32(memory, text + petest::kTextAddressOfData), base + data + petest::kDataTarget);
  EXPECT_EQ(petest::Read32(memory, text + petest::kTextAddressOfText), base + text + petest::kTextTarget);
  // And the loaded resource directory leads to the data.
  const uint32_t root = r.after.Directory(pe::kDirectoryResource).address;
  // Offset 12 of the root resource directory is its count of named entries (16-bit,
  // little-endian). Only FILE has a named type, since the manifest type is an ID.
  EXPECT_EQ(memory.at(root + 12) | (memory.at(root + 13) << 8), 1);  // FILE
}

TEST(ReplaceResources, SignatureAndOverlayDropped) {
  petest::TinyImage tiny = StandardImage(OldResources());
  // Bytes appended past the last section, which the result must not carry over.
  tiny.overlay.assign(0x300, 0x5E);
  const Replaced r = Replace(tiny, NewResources());
  // Confirms the template had a security directory, so its zeroing afterwards is a real change.
  EXPECT_NE(r.before.Directory(pe::kDirectorySecurity).size, 0u);
  EXPECT_EQ(r.after.Directory(pe::kDirectorySecurity).address, 0u);
  EXPECT_EQ(r.after.Directory(pe::kDirectorySecurity).size, 0u);
  const pe::Section& last = r.after.Sections().back();
  // The file ends with the last section, so the 0x300-byte overlay is gone.
  EXPECT_EQ(last.rawOffset + last.rawSize, r.after.Bytes().size());
}

TEST(ReplaceResources, ImageWithoutResourcesGetsASection) {
  // A template without a resource section: the writer must append one after .reloc.
  const Replaced r = Replace(StandardImage({}, false), NewResources());
  ASSERT_EQ(r.after.Sections().size(), 4u);
  EXPECT_EQ(r.after.Sections()[2].name, ".reloc");
  EXPECT_EQ(r.after.Sections()[3].name, ".rsrc");
  // A section created from nothing gets plain initialized, readable data flags.
  EXPECT_EQ(r.after.Sections()[3].characteristics, pe::kSectionInitializedData | pe::kSectionMemRead);
  EXPECT_EQ(pe::ReadResources(r.after).size(), NewResources().size());
  EXPECT_EQ(r.after.StoredChecksum(), r.after.ComputedChecksum());
  // Relocations still apply when the image is mapped away from its base.
  const std::vector<uint8_t> memory = petest::MapAt(r.after, 0x20000000);
  EXPECT_EQ(petest::Read32(memory, r.after.Sections()[0].virtualAddress + petest::kTextAddressOfData),
            0x20000000u + r.after.Sections()[1].virtualAddress + petest::kDataTarget);
}

TEST(ReplaceResources, SameInputSameBytes) {
  const petest::TinyImage tiny = StandardImage(OldResources());
  std::vector<ResourceEntry> entries = NewResources();
  const auto first = pe::ReplaceResources(pe::PeImage(Layout(tiny)), entries);
  // Reversed input order must give the same bytes, so the written order does not depend on the
  // order entries are given in.
  std::reverse(entries.begin(), entries.end());
  EXPECT_EQ(pe::ReplaceResources(pe::PeImage(Layout(tiny)), entries), first);
  // Replacing again gives the same image: nothing of the first round stays.
  EXPECT_EQ(pe::ReplaceResources(pe::PeImage(first), entries), first);
}

// Templates that cannot take a last resource section are refused, not
// written wrong.
TEST(ReplaceResources, UnsuitableTemplatesAreRefused) {
  struct Case {
    const char* what;
    // Edits the laid-out template so that it breaks one rule the writer needs.
    void (*change)(petest::TinyImage&);
    const char* message;
  };
  const Case cases[] = {
      {"a data section after the resources",
       [](petest::TinyImage& t) {
         // A section appended after .reloc, so the last section is no longer the relocation one.
         t.sections.push_back({".late", pe::kSectionInitializedData | pe::kSectionMemRead, std::vector<uint8_t>(16, 1), 0});
       },
       "not the base relocation section"},
      {"a directory inside the resource section",
       [](petest::TinyImage& t) { t.directories.push_back({pe::kDirectoryDebug, 2, 0x20, 0x1C}); },
       "lies in the resource section"},
      {"a relocation inside the resource section",
       [](petest::TinyImage& t) {
         // Bytes 8 and 9 are the block's first entry: 0x3000 little-endian, which is type 3 in the
         // top four bits and offset 0.
         t.sections[3].data[8] = 0x00;
         t.sections[3].data[9] = 0x30;  // type 3 at offset 0 of the block's page
         const uint32_t rsrc = petest::SectionRva(t, 2);
         // Bytes 0-3 are the block's page address, set to the resource section's RVA, so the
         // relocation targets the first word of the resources.
         for (size_t i = 0; i < 4; ++i) t.sections[3].data[i] = static_cast<uint8_t>(rsrc >> (8 * i));
       },
       "lies in the resource section"},
      {"an address of the resource section in .text",
       [](petest::TinyImage& t) {
         // An absolute address 8 bytes into the resource section, written into the .text slot that
         // a relocation normally fixes.
         const uint32_t target = t.imageBase + petest::SectionRva(t, 2) + 8;
         for (size_t i = 0; i < 4; ++i)
           t.sections[0].data[petest::kTextAddressOfText + i] = static_cast<uint8_t>(target >> (8 * i));
       },
       "points into the resource section"},
      {"section data in the headers",
       [](petest::TinyImage& t) { t.writeChecksum = false; t.sections[1].name = ".hdrs"; },
       "lies in the headers"},
      {"section data shared with the resources",
       [](petest::TinyImage& t) { t.writeChecksum = false; t.sections[1].name = ".share"; },
       "overlaps the resource section's"},
      {"no room for the section table",
       [](petest::TinyImage& t) {
         // Without resources, and thirteen empty sections more: sixteen
         // headers fill the 0x400 bytes of headers.
         t = StandardImage({}, false);
         for (int i = 0; i < 13; ++i)
           t.sections.insert(t.sections.begin() + 2, petest::TinySection{".pad", pe::kSectionUninitializedData, {}, 0x10});
         // The inserts push the section that was at index 2 to the end, so the last directory is
         // pointed at the new last index.
         t.directories.back().section = t.sections.size() - 1;
       },
       "no room for another section header"},
  };
  for (const Case& c : cases) {
    petest::TinyImage tiny = StandardImage(OldResources());
    c.change(tiny);
    std::vector<uint8_t> bytes = Layout(tiny);
    // Two cases move the raw data of .data (its header's PointerToRawData).
    const size_t dataHeader = pe::PeImage(bytes).SectionTableOffset() + 40 + 20;
    // Only byte 1 is written, making PointerToRawData 0x200 as long as its other bytes are zero.
    if (tiny.sections[1].name == ".hdrs") bytes[dataHeader + 1] = 0x02;  // 0x200, inside the 0x400 of headers
    if (tiny.sections[1].name == ".share") {
      const uint32_t rsrcRaw = pe::PeImage(bytes).Sections()[2].rawOffset;
      // .data's PointerToRawData becomes the resource section's raw offset, so both sections share
      // file bytes.
      for (size_t i = 0; i < 4; ++i) bytes[dataHeader + i] = static_cast<uint8_t>(rsrcRaw >> (8 * i));
    }
    // Each broken template must throw PeError whose message contains the case's phrase; returning
    // normally fails the case.
    try {
      pe::ReplaceResources(pe::PeImage(bytes), NewResources());
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const pe::PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
