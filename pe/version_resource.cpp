/*
 * Builds a version resource: a fixed file-info block followed by a string table and a translation
 * list, encoded as a tree of Nodes. Each Node serialises itself and its children recursively, and
 * patches its own length once its size is known. ParseVersionNumber turns dotted text into the
 * four 16-bit parts used in the fixed block and, by default, in the version strings.
 */
#include "version_resource.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "byte_order.h"
#include "utf16.h"

namespace pe {
namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFileFlagsMask = 0x3F;        // VS_FFI_FILEFLAGSMASK
constexpr uint32_t kFileOsNtWindows32 = 0x00040004;
constexpr uint32_t kFileTypeApp = 1;
constexpr uint16_t kCodePageUnicode = 1200;
constexpr uint16_t kVersionResourceId = 1;
constexpr uint16_t kBinary = 0;
constexpr uint16_t kText = 1;

void Pad4(std::vector<uint8_t>& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}

// Appends the text's 16-bit units and then a zero unit as terminator.
void AppendText(std::vector<uint8_t>& b, const std::u16string& text) {
  for (char16_t u : text) Append16(b, u);
  Append16(b, 0);
}

// One node of the version tree: header (length, value length, type), key,
// value, children, each part starting on a 4-byte boundary. The length
// counts from the header to the end of the last child or of the value.
struct Node {
  std::u16string key;
  uint16_t type = kText;
  std::vector<uint8_t> value;
  uint16_t valueLength = 0;  // bytes for binary values, characters for texts
  std::vector<Node> children;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b;
    // The length is written as zero here and patched at offset 0 once the value and children are
    // in.
    Append16(b, 0);
    Append16(b, valueLength);
    Append16(b, type);
    AppendText(b, key);
    if (!value.empty()) {
      Pad4(b);
      b.insert(b.end(), value.begin(), value.end());
    }
    for (const Node& child : children) {
      // Padding goes before each part, never after the last one, so the length ends exactly at the
      // last child or value.
      Pad4(b);
      const auto bytes = child.Bytes();
      b.insert(b.end(), bytes.begin(), bytes.end());
    }
    // The length field has only 16 bits, so a node larger than 65535 bytes is refused.
    if (b.size() > 0xFFFF) throw std::invalid_argument("version resource texts too long");
    Put16(b, 0, static_cast<uint32_t>(b.size()));
    return b;
  }
};

Node TextNode(const std::u16string& key, const std::string& utf8) {
  Node n;
  n.key = key;
  n.type = kText;
  const std::u16string text = Utf8ToUtf16(utf8);
  AppendText(n.value, text);
  // For a text value, the length counts UTF-16 units including the terminator, so "1.0" gives 4.
  n.valueLength = static_cast<uint16_t>(std::min<size_t>(text.size() + 1, 0xFFFF));
  return n;
}

std::string VersionText(const VersionNumber& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

VersionNumber ParseVersionNumber(const std::string& text) {
  VersionNumber v{};
  size_t part = 0;
  size_t i = 0;
  auto bad = [&]() { return std::invalid_argument("not a version number (1 to 4 numbers 0..65535 with dots): \"" + text + "\""); };
  while (true) {
    // Each part must start with a digit, so an empty text, "1.", "1..2" and a fifth part all
    // throw.
    if (part == v.size() || i == text.size() || text[i] < '0' || text[i] > '9') throw bad();
    uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
      // The check runs after each digit, so value cannot overflow: 65536 throws at its last digit.
      if (value > 0xFFFF) throw bad();
      ++i;
    }
    v[part++] = static_cast<uint16_t>(value);
    // Parts not given stay zero: "1.2" gives 1.2.0.0.
    if (i == text.size()) return v;
    if (text[i] != '.') throw bad();
    ++i;
  }
}

ResourceEntry BuildVersionResource(const VersionInfo& info) {
  std::vector<uint8_t> fixed;
  Append32(fixed, kFixedSignature);
  Append32(fixed, kFixedStructVersion);
  Append32(fixed, (uint32_t{info.fileVersion[0]} << 16) | info.fileVersion[1]);
  Append32(fixed, (uint32_t{info.fileVersion[2]} << 16) | info.fileVersion[3]);
  Append32(fixed, (uint32_t{info.productVersion[0]} << 16) | info.productVersion[1]);
  Append32(fixed, (uint32_t{info.productVersion[2]} << 16) | info.productVersion[3]);
  Append32(fixed, kFileFlagsMask);
  Append32(fixed, 0);  // flags: no debug, pre-release or patched build
  Append32(fixed, kFileOsNtWindows32);
  Append32(fixed, kFileTypeApp);
  Append32(fixed, 0);  // subtype
  Append32(fixed, 0);  // date, high
  Append32(fixed, 0);  // date, low

  const std::pair<const char*, std::string> fields[] = {
      {"CompanyName", info.companyName},
      {"FileDescription", info.fileDescription},
      {"FileVersion", info.fileVersionText.empty() ? VersionText(info.fileVersion) : info.fileVersionText},
      {"LegalCopyright", info.legalCopyright},
      {"ProductName", info.productName},
      {"ProductVersion", info.productVersionText.empty() ? VersionText(info.productVersion) : info.productVersionText},
  };
  // The table key is the language and code page as eight hex digits: 0x0407 and 1200 give
  // "040704B0", eight characters plus the terminator.
  char tableKey[9];
  std::snprintf(tableKey, sizeof tableKey, "%04X%04X", static_cast<unsigned>(info.language),
                static_cast<unsigned>(kCodePageUnicode));
  Node table{Ascii(tableKey), kText, {}, 0, {}};
  for (const auto& [key, text] : fields) {
    // Fields with empty text are left out of the table.
    if (!text.empty()) table.children.push_back(TextNode(Ascii(key), text));
  }
  Node strings{u"StringFileInfo", kText, {}, 0, {table}};

  // A 4-byte binary value: the language, then the code page, the same pair as the table key.
  Node translation{u"Translation", kBinary, {}, 4, {}};
  Append16(translation.value, info.language);
  Append16(translation.value, kCodePageUnicode);
  Node vars{u"VarFileInfo", kText, {}, 0, {translation}};

  // The fixed block, thirteen 32-bit words or 52 bytes, is the root's binary value.
  Node root{u"VS_VERSION_INFO", kBinary, fixed, static_cast<uint16_t>(fixed.size()), {strings, vars}};

  ResourceEntry entry;
  entry.type = ResourceName::Id(kResourceTypeVersion);
  entry.name = ResourceName::Id(kVersionResourceId);
  entry.language = info.language;
  entry.data = root.Bytes();
  return entry;
}

}  // namespace pe
