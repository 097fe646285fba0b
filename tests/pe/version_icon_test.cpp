// Version and icon resources: the layout Windows' version functions and the
// shell read, and clear refusals of bad input.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pe/icon_resource.h"
#include "pe/resource_tree.h"
#include "pe/utf16.h"
#include "pe/version_resource.h"

namespace {

// Little-endian reads through at(), so a read past the end throws std::out_of_range instead of
// reading outside the buffer; U32 joins two 16-bit halves.
unsigned U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<unsigned>(b.at(at) | (b.at(at + 1) << 8)); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16); }
// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
size_t Align4(size_t v) { return (v + 3) & ~size_t{3}; }

// A version block read the way the format defines it, independent of the
// writer: length, value length, type, key, value, children on 4-byte
// boundaries, the length covering exactly the block.
struct Block {
  std::u16string key;
  unsigned type = 0;
  // As stored in the block: a count of UTF-16 units or of bytes, depending on how ParseBlock is
  // told to read it.
  unsigned valueLength = 0;
  std::vector<uint8_t> value;
  std::vector<Block> children;
};

// When valueInCharacters is set and the block's type is 1 (text), the value length counts UTF-16
// units, so "Fennimor" with its terminator has 9 units and takes 18 bytes. Otherwise the length
// counts bytes.
Block ParseBlock(const std::vector<uint8_t>& b, size_t at, bool valueInCharacters) {
  Block block;
  const size_t length = U16(b, at);
  block.valueLength = U16(b, at + 2);
  block.type = U16(b, at + 4);
  size_t p = at + 6;
  // The key runs up to a zero unit; the terminator is then skipped and the value starts on the
  // next 4-byte boundary.
  while (U16(b, p) != 0) {
    block.key.push_back(static_cast<char16_t>(U16(b, p)));
    p += 2;
  }
  p = Align4(p + 2);
  const size_t valueBytes = valueInCharacters && block.type == 1 ? 2 * block.valueLength : block.valueLength;
  block.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + valueBytes));
  p += valueBytes;
  // A block with an 8-unit key and no value is taken as a string table such as "040704B0", so its
  // children's lengths count characters. The flag is also passed down unchanged to deeper blocks.
  const bool childrenAreStrings = block.key.size() == 8 && block.valueLength == 0;  // a string table
  // Each child starts on a 4-byte boundary and is skipped by its own length field. Children are
  // read while the aligned position is still inside the parent.
  while (Align4(p) < at + length) {
    p = Align4(p);
    block.children.push_back(ParseBlock(b, p, childrenAreStrings || valueInCharacters));
    p += U16(b, p);
  }
  // The block must end exactly where its last child or value ends. A length that stops short, or
  // one that runs on into padding after the last child, fails here.
  EXPECT_EQ(p, at + length) << "block length of " << pe::Utf16ToUtf8(block.key);
  return block;
}

// Reads the value as UTF-16 units and drops the final unit, which must be a NUL. A trailing odd
// byte is ignored.
std::string Text(const Block& b) {
  std::u16string text;
  for (size_t i = 0; i + 1 < b.value.size(); i += 2) text.push_back(static_cast<char16_t>(U16(b.value, i)));
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), u'\0') << "value not terminated";
  text.pop_back();
  return pe::Utf16ToUtf8(text);
}

TEST(VersionResource, LaidOutAsVsVersionInfo) {
  pe::VersionInfo info;
  info.fileVersion = {1, 2, 3, 4};
  info.productVersion = {5, 6, 0, 0};
  info.companyName = "Brindlework GmbH";
  info.productName = "Fennimor";
  info.fileDescription = "Fennimor Setup";
  info.legalCopyright = "\xc2\xa9 2026 Brindlework";  // (c) sign in UTF-8
  const pe::ResourceEntry entry = pe::BuildVersionResource(info);
  EXPECT_EQ(entry.type, pe::ResourceName::Id(pe::kResourceTypeVersion));
  EXPECT_EQ(entry.name, pe::ResourceName::Id(1));
  EXPECT_EQ(entry.language, pe::kLanguageGerman);

  const Block root = ParseBlock(entry.data, 0, false);
  // The root's own length equals the whole resource, so nothing follows the root block.
  EXPECT_EQ(U16(entry.data, 0), entry.data.size());
  EXPECT_EQ(root.key, u"VS_VERSION_INFO");
  // The fixed part is 13 32-bit fields, 52 bytes, starting with the 0xFEEF04BD signature. At 8 and
  // 12 it holds the file version, high word first within each field, and at 16 and 20 the product
  // version.
  ASSERT_EQ(root.valueLength, 52u);
  EXPECT_EQ(U32(root.value, 0), 0xFEEF04BDu);
  EXPECT_EQ(U32(root.value, 8), 0x00010002u);   // file version 1.2
  EXPECT_EQ(U32(root.value, 12), 0x00030004u);  // .3.4
  EXPECT_EQ(U32(root.value, 16), 0x00050006u);  // product version 5.6
  EXPECT_EQ(U32(root.value, 20), 0u);
  EXPECT_EQ(U32(root.value, 32), 0x00040004u);  // VOS_NT_WINDOWS32
  EXPECT_EQ(U32(root.value, 36), 1u);           // VFT_APP

  ASSERT_EQ(root.children.size(), 2u);
  const Block& strings = root.children[0];
  EXPECT_EQ(strings.key, u"StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  const Block& table = strings.children[0];
  // The table key is the language 0x0407 and the code page 0x04B0 (1200) in hex, the same pair the
  // Translation value holds at the end of this test.
  EXPECT_EQ(table.key, u"040704B0");
  std::map<std::string, std::string> found;
  for (const Block& s : table.children) {
    EXPECT_EQ(s.type, 1u);
    found[pe::Utf16ToUtf8(s.key)] = Text(s);
  }
  const std::map<std::string, std::string> expected = {
      {"CompanyName", "Brindlework GmbH"}, {"FileDescription", "Fennimor Setup"}, {"FileVersion", "1.2.3.4"},
      {"LegalCopyright", "\xc2\xa9 2026 Brindlework"}, {"ProductName", "Fennimor"}, {"ProductVersion", "5.6.0.0"}};
  EXPECT_EQ(found, expected);

  const Block& vars = root.children[1];
  EXPECT_EQ(vars.key, u"VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  EXPECT_EQ(vars.children[0].key, u"Translation");
  ASSERT_EQ(vars.children[0].value.size(), 4u);
  EXPECT_EQ(U16(vars.children[0].value, 0), 0x0407u);
  EXPECT_EQ(U16(vars.children[0].value, 2), 1200u);
}

TEST(VersionResource, EmptyTextsLeftOutVersionTextsKept) {
  pe::VersionInfo info;
  info.fileVersion = {2, 0, 0, 1};
  info.productVersionText = "2.0 beta";
  const Block root = ParseBlock(pe::BuildVersionResource(info).data, 0, false);
  std::map<std::string, std::string> found;
  for (const Block& s : root.children.at(0).children.at(0).children) found[pe::Utf16ToUtf8(s.key)] = Text(s);
  const std::map<std::string, std::string> expected = {{"FileVersion", "2.0.0.1"}, {"ProductVersion", "2.0 beta"}};
  EXPECT_EQ(found, expected);
}

TEST(VersionResource, BadUtf8IsRefused) {
  pe::VersionInfo info;
  info.companyName = "Br\xff";
  EXPECT_THROW(pe::BuildVersionResource(info), std::invalid_argument);
}

TEST(VersionNumber, Parsing) {
  struct Good {
    const char* text;
    pe::VersionNumber number;
  };
  // Missing trailing parts become 0, leading zeros are accepted ("007" gives 7), and 65535 is the
  // largest value a part may take.
  const Good good[] = {{"1", {1, 0, 0, 0}}, {"1.2", {1, 2, 0, 0}}, {"1.2.3.4", {1, 2, 3, 4}}, {"65535.0.0.65535", {65535, 0, 0, 65535}},
                       {"007.10", {7, 10, 0, 0}}};
  for (const Good& g : good) EXPECT_EQ(pe::ParseVersionNumber(g.text), g.number) << g.text;
  // Each part must be one or more decimal digits with a value of at most 65535, and there may be
  // at most four parts. Empty parts, signs, spaces, letters and other separators are refused.
  for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.-2", "1.2a", "v1", " 1", "1,2", "99999999999"}) {
    EXPECT_THROW(pe::ParseVersionNumber(bad), std::invalid_argument) << '"' << bad << '"';
  }
}

TEST(Utf8, ConvertsAndRefusesMalformed) {
  EXPECT_EQ(pe::Utf8ToUtf16("A\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"), std::u16string(u"A\u00e4\u20ac\U0001F600"));
  EXPECT_EQ(pe::Utf16ToUtf8(u"A\u00e4\u20ac\U0001F600"), "A\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80");
  // Each input breaks a UTF-8 rule, and the conversion throws std::invalid_argument for every one
  // of them.
  for (const char* bad : {"\x80", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_THROW(pe::Utf8ToUtf16(bad), std::invalid_argument);
  }
}

// An icon file with two images: a 16x16 bitmap and a PNG.
std::vector<uint8_t> TwoImageIcon() {
  // A 40-byte header whose first field is 40, then 16x16 pixels of 4 bytes and a mask of 16 rows
  // of 4 bytes: 40 + 1024 + 64 = 1128 bytes, with every other byte 0x11.
  std::vector<uint8_t> bmp(40 + 16 * 16 * 4 + 16 * 4, 0x11);
  bmp[0] = 40;
  bmp[1] = bmp[2] = bmp[3] = 0;
  // The 8-byte PNG signature followed by the start of an IHDR chunk of length 13.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The file header: reserved 0, type 1 for an icon, and 2 images.
  std::vector<uint8_t> ico = {0, 0, 1, 0, 2, 0};
  auto entry = [&](uint8_t size, uint16_t bits, const std::vector<uint8_t>& image, uint32_t offset) {
    // Each 16-byte directory entry holds width, height, colour count, reserved, 1 plane and the
    // bit count, then the image's byte count and its file offset. Width and height 0 stand for
    // 256.
    const uint8_t head[] = {size, size, 0, 0, 1, 0, static_cast<uint8_t>(bits), 0};
    ico.insert(ico.end(), head, head + 8);
    for (uint32_t v : {static_cast<uint32_t>(image.size()), offset})
      for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The images follow the 6-byte header and two 16-byte entries, so the first starts at 38 and the
  // PNG at 38 + 1128 = 1166.
  const uint32_t first = 6 + 2 * 16;
  entry(16, 32, bmp, first);
  entry(0, 32, png, first + static_cast<uint32_t>(bmp.size()));
  ico.insert(ico.end(), bmp.begin(), bmp.end());
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

TEST(IconResource, ImagesAndAGroup) {
  const std::vector<uint8_t> ico = TwoImageIcon();
  // The language passed here is given to all three entries; the icon ids run from kFirstIconId in
  // the file's order.
  const auto entries = pe::BuildIconResources(ico, 0x0409);
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(entries[i].type, pe::ResourceName::Id(pe::kResourceTypeIcon));
    EXPECT_EQ(entries[i].name, pe::ResourceName::Id(static_cast<uint16_t>(pe::kFirstIconId + i)));
    EXPECT_EQ(entries[i].language, 0x0409);
    const uint32_t size = U32(ico, 6 + 16 * i + 8);
    const uint32_t offset = U32(ico, 6 + 16 * i + 12);
    EXPECT_EQ(entries[i].data, std::vector<uint8_t>(ico.begin() + offset, ico.begin() + offset + size));
  }
  const pe::ResourceEntry& group = entries[2];
  EXPECT_EQ(group.type, pe::ResourceName::Id(pe::kResourceTypeGroupIcon));
  EXPECT_EQ(group.name, pe::ResourceName::Id(pe::kIconGroupId));
  // A 6-byte header and 14 bytes per image: the file's entry up to the byte count (12 bytes), then
  // a 2-byte id in place of the 4-byte offset, giving 6 + 28 = 34.
  ASSERT_EQ(group.data.size(), 6u + 2 * 14);
  EXPECT_EQ(U16(group.data, 2), 1u);
  EXPECT_EQ(U16(group.data, 4), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The file's entry up to the byte count, then the image's id.
    EXPECT_TRUE(std::equal(ico.begin() + 6 + 16 * i, ico.begin() + 6 + 16 * i + 12, group.data.begin() + 6 + 14 * i));
    EXPECT_EQ(U16(group.data, 6 + 14 * i + 12), pe::kFirstIconId + i);
  }
}

TEST(IconResource, BadFilesAreRefused) {
  struct Case {
    const char* what;
    void (*change)(std::vector<uint8_t>&);
    const char* message;
  };
  // Offsets refer to TwoImageIcon: the header is 6 bytes, the first entry's byte count is at 14
  // and its offset's top byte at 21, and the bitmap's first byte at 38. Setting that first byte to
  // 41 leaves neither a 40-byte bitmap header nor a PNG signature. A bare PNG fails at the header
  // because its first bytes are not the reserved zero.
  const Case cases[] = {
      {"too short", [](std::vector<uint8_t>& f) { f.resize(4); }, "cut short"},
      {"a cursor file", [](std::vector<uint8_t>& f) { f[2] = 2; }, "not an icon file"},
      {"reserved field set", [](std::vector<uint8_t>& f) { f[0] = 1; }, "not an icon file"},
      {"no images", [](std::vector<uint8_t>& f) { f[4] = 0; }, "holds no image"},
      {"directory cut", [](std::vector<uint8_t>& f) { f.resize(20); }, "cut short"},
      {"image past the end", [](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }, "runs past the end"},
      {"offset past the end", [](std::vector<uint8_t>& f) { f[6 + 12 + 3] = 0x7F; }, "runs past the end"},
      {"empty image", [](std::vector<uint8_t>& f) { f[6 + 8] = f[6 + 9] = f[6 + 10] = f[6 + 11] = 0; }, "is empty"},
      {"not a bitmap or PNG", [](std::vector<uint8_t>& f) { f[6 + 32] = 41; }, "neither a bitmap nor PNG"},
      {"a PNG file, not an icon", [](std::vector<uint8_t>& f) { f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; },
       "not an icon file"},
  };
  // Every case must throw pe::IconFileError with its message in the text; any other exception
  // escapes and fails the test.
  for (const Case& c : cases) {
    std::vector<uint8_t> ico = TwoImageIcon();
    c.change(ico);
    try {
      pe::BuildIconResources(ico);
      ADD_FAILURE() << c.what << " was read";
    } catch (const pe::IconFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
