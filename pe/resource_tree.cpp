/*
 * Reads an image's resource directory into a flat list of leaves, and writes such a list back as a
 * resource section. TreeReader walks the three table levels recursively from offset 0 and checks
 * each offset against the directory and against the bytes held. It collects one ResourceEntry per
 * leaf, with that leaf's data file offset and size in parallel vectors. LayOutResourceSection
 * sorts the given shapes, groups them into type and name nodes, computes every table, data entry,
 * string and data offset, and writes the directory bytes; BuildResourceSection then places the
 * data behind them. FindResources and FindStringResource search a list that has already been read.
 */
#include "resource_tree.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "byte_order.h"
#include "text/ascii_case.h"
#include "utf16.h"

namespace pe {
namespace {

constexpr size_t kTableHeaderSize = 16;   // IMAGE_RESOURCE_DIRECTORY
constexpr size_t kTableEntrySize = 8;     // IMAGE_RESOURCE_DIRECTORY_ENTRY
constexpr size_t kDataEntrySize = 16;     // IMAGE_RESOURCE_DATA_ENTRY
// In a name field the high bit marks an offset to a string; in a target field it marks an offset
// to a subtable, and its absence marks a data entry.
constexpr uint32_t kHighBit = 0x80000000u;  // name is a string / entry is a table
constexpr size_t kDataAlignment = 8;
constexpr int kLevels = 3;  // type, name, language
constexpr const char* kLevelNames[kLevels] = {"type", "name", "language"};

// Walks the tree with every offset checked against the directory's bytes.
class TreeReader {
 public:
  // base_ is the file offset of the directory's first byte; every offset inside the tree is
  // relative to it.
  TreeReader(const PeImage& image, bool copyData) : image_(image), bytes_(image.Bytes()), copyData_(copyData) {
    const DataDirectory dir = image.Directory(kDirectoryResource);
    size_ = dir.size;
    base_ = image.FileOffsetOf(dir.address, dir.size, "the resource directory");
  }

  // The walk starts at the root table, at offset 0 and level 0, with an empty path; result_ is
  // moved out when it ends.
  std::vector<ResourceEntry> Read() {
    ReadTable(0, 0, ResourceEntry{});
    return std::move(result_);
  }
  const std::vector<uint64_t>& DataOffsets() const { return dataAt_; }

 private:
  // Offset within the directory of `length` bytes for `what`, checked.
  size_t At(uint32_t offset, size_t length, const std::string& what) const {
    // There are two distinct failures. A range outside the directory's declared size is damage. A
    // range inside it but past the bytes held means only the head of the file was read, so
    // PeHeadTooShort reports the end offset needed to go on.
    if (!FitsIn(offset, length, size_))
      throw PeError("damaged: resource " + what + " at offset " + Hex(offset) + " lies outside the resource directory");
    if (base_ + offset + length > bytes_.size())
      throw PeHeadTooShort("resource " + what + " lies beyond the bytes read", base_ + offset + length);
    return base_ + offset;
  }

  void ReadTable(uint32_t offset, int level, const ResourceEntry& path) {
    // Every table offset visited is remembered, so a target pointing back to an ancestor, or two
    // entries sharing one table, stops the walk instead of recursing forever.
    if (!tables_.insert(offset).second)
      throw PeError("damaged: resource table at offset " + Hex(offset) + " is reached twice (a loop in the tree)");
    const std::string what = std::string(kLevelNames[level]) + " table";
    const size_t at = At(offset, kTableHeaderSize, what);
    // Header bytes 12 and 14 hold the counts of named and id entries; the named entries come first
    // in the entry array.
    const uint16_t named = Le16(bytes_.data() + at + 12);
    const uint16_t ids = Le16(bytes_.data() + at + 14);
    const size_t count = size_t{named} + ids;
    // The whole entry array is checked before any entry is read, so the loop below reads entries
    // without further bounds checks.
    At(offset, kTableHeaderSize + count * kTableEntrySize, what + " entries");
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = bytes_.data() + at + kTableHeaderSize + i * kTableEntrySize;
      const uint32_t nameField = Le32(e);
      const uint32_t target = Le32(e + 4);
      // Each child gets a copy of the path so far; this level's key fills in the type, the name
      // or, at level 2, the language.
      ResourceEntry next = path;
      ResourceName key = ReadName(nameField, i < named, level);
      if (level == 0) next.type = std::move(key);
      if (level == 1) next.name = std::move(key);
      // Only key.id is taken here, because ReadName refuses a string at level 2.
      if (level == 2) next.language = key.id;
      const bool isTable = (target & kHighBit) != 0;
      // Entries at levels 0 and 1 must lead to tables and entries at level 2 to data, which also
      // caps the tree at three levels.
      if (level + 1 < kLevels) {
        if (!isTable)
          throw PeError("damaged: resource " + std::string(kLevelNames[level]) + " entry " + ResourceNameText(next, level) +
                        " leads to data, not to a table");
        ReadTable(target & ~kHighBit, level + 1, next);
      } else {
        if (isTable)
          throw PeError("damaged: resource language entry of " + next.type.ToString() + "/" + next.name.ToString() +
                        " leads to a table, not to data");
        ReadData(target, std::move(next));
      }
    }
  }

  static std::string ResourceNameText(const ResourceEntry& e, int level) {
    return level == 0 ? e.type.ToString() : e.type.ToString() + "/" + e.name.ToString();
  }

  // countedAsNamed says whether entry i falls within the table's named count; the high bit must
  // agree with it, and a language must always be an id.
  ResourceName ReadName(uint32_t field, bool countedAsNamed, int level) const {
    const bool isString = (field & kHighBit) != 0;
    if (isString != countedAsNamed || (isString && level == 2))
      throw PeError(std::string("damaged: a resource ") + kLevelNames[level] + " entry " +
                    (isString ? "has a name where an id belongs" : "has an id where a name belongs"));
    if (!isString) {
      // With the high bit clear, the field could still carry bits 16 to 30, but an id has only 16
      // bits.
      if (field > 0xFFFF) throw PeError("damaged: resource id " + Hex(field) + " is wider than 16 bits");
      return ResourceName::Id(static_cast<uint16_t>(field));
    }
    const uint32_t offset = field & ~kHighBit;
    const size_t at = At(offset, 2, "name");
    // A name string is a 16-bit unit count followed by that many 16-bit units, with no terminator.
    // The count is checked before the units: a count of 4 needs 2 + 8 = 10 bytes from the offset.
    const uint16_t length = Le16(bytes_.data() + at);
    At(offset, 2 + size_t{length} * 2, "name");
    std::u16string units;
    for (size_t k = 0; k < length; ++k) units.push_back(static_cast<char16_t>(Le16(bytes_.data() + at + 2 + 2 * k)));
    return ResourceName::Raw(std::move(units));
  }

  void ReadData(uint32_t offset, ResourceEntry entry) {
    // Two leaves pointing to the same data entry are refused as well.
    if (!leaves_.insert(offset).second)
      throw PeError("damaged: resource data entry at offset " + Hex(offset) + " is reached twice");
    const size_t at = At(offset, kDataEntrySize, "data entry");
    // A data entry holds the data's RVA, its size and its code page; the fourth field is not read.
    const uint32_t rva = Le32(bytes_.data() + at);
    const uint32_t size = Le32(bytes_.data() + at + 4);
    entry.codePage = Le32(bytes_.data() + at + 8);
    const size_t from = image_.FileOffsetOf(rva, size, "the data of a resource");
    // Data ranges never overlap in a sound image; many that do could make
    // the list far larger than the file.
    totalData_ += size;
    // For example, in a 4,000-byte file two leaves that each claim 3,000 bytes add up to 6,000,
    // and the read throws.
    if (totalData_ > image_.FileSize()) throw PeError("damaged: resource data overlaps (more than the file holds)");
    // Only ReadResources copies the data; ReadResourceLocations keeps just the offset and size, so
    // an image holding only the file's head is enough for it.
    if (copyData_) {
      entry.data.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(from),
                        bytes_.begin() + static_cast<std::ptrdiff_t>(from + size));
    }
    // dataAt_, dataSize_ and result_ always grow together, so index i of each refers to the same
    // leaf.
    dataAt_.push_back(from);
    dataSize_.push_back(size);
    result_.push_back(std::move(entry));
  }

  const PeImage& image_;
  const std::vector<uint8_t>& bytes_;
  bool copyData_;
  std::vector<uint64_t> dataAt_;
  std::vector<uint32_t> dataSize_;

 public:
  // Returns the data sizes in leaf order, parallel to the list Read returns.
  const std::vector<uint32_t>& DataSizes() const { return dataSize_; }

 private:
  uint32_t size_ = 0;
  size_t base_ = 0;
  uint64_t totalData_ = 0;
  // Offsets of the tables and data entries already visited, used by the loop and sharing checks
  // above.
  std::set<uint32_t> tables_;
  std::set<uint32_t> leaves_;
  std::vector<ResourceEntry> result_;
};

// What the section is built from: the sorted resources grouped by level.
struct NameNode {
  ResourceName name;
  std::vector<size_t> languages;  // indexes of the given resources
};
// One type with its names in sorted order; each name lists the indexes of its languages, also in
// sorted order.
struct TypeNode {
  ResourceName type;
  std::vector<NameNode> names;
};

}  // namespace

ResourceName ResourceName::Id(uint16_t value) {
  ResourceName n;
  n.isId = true;
  n.id = value;
  return n;
}

// Letters are turned into capitals with AsciiUpper, and any byte at or above 0x80 throws
// std::invalid_argument.
ResourceName ResourceName::Named(const std::string& ascii) {
  std::u16string units;
  for (char c : ascii) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) throw std::invalid_argument("resource name \"" + ascii + "\" is not ASCII");
    units.push_back(static_cast<char16_t>(AsciiUpper(c)));
  }
  return Raw(std::move(units));
}

ResourceName ResourceName::Raw(std::u16string units) {
  ResourceName n;
  n.isId = false;
  n.name = std::move(units);
  return n;
}

std::string ResourceName::ToString() const {
  if (isId) return "#" + std::to_string(id);
  std::string text;
  for (char16_t u : name) {
    if (u >= 0x20 && u < 0x7F) {
      text.push_back(static_cast<char>(u));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(u));
      text += escaped;
    }
  }
  return text;
}

bool operator<(const ResourceName& a, const ResourceName& b) {
  // When the kinds differ, a string is less than any id. Within a kind, ids compare by number and
  // strings by std::u16string comparison, which orders by code unit and puts a prefix first.
  if (a.isId != b.isId) return !a.isId;  // names first
  return a.isId ? a.id < b.id : a.name < b.name;
}

std::vector<ResourceEntry> ReadResources(const PeImage& image) {
  const DataDirectory dir = image.Directory(kDirectoryResource);
  // An image with no directory has no resources, while a directory too small for the root header
  // is damage.
  if (dir.address == 0 && dir.size == 0) return {};
  if (dir.size < kTableHeaderSize) throw PeError("damaged: the resource directory is " + std::to_string(dir.size) + " bytes");
  // The data is copied out of Bytes(), so an image holding only the file's head is refused here;
  // ReadResourceLocations serves that case.
  if (image.Bytes().size() != image.FileSize()) throw std::invalid_argument("ReadResources needs the whole file");
  return TreeReader(image, true).Read();
}

std::vector<ResourceLocation> ReadResourceLocations(const PeImage& image) {
  const DataDirectory dir = image.Directory(kDirectoryResource);
  if (dir.address == 0 && dir.size == 0) return {};
  if (dir.size < kTableHeaderSize) throw PeError("damaged: the resource directory is " + std::to_string(dir.size) + " bytes");
  TreeReader reader(image, false);
  std::vector<ResourceEntry> entries = reader.Read();
  std::vector<ResourceLocation> found;
  // The entries are moved into the locations; index i of DataSizes and DataOffsets belongs to
  // entry i.
  for (size_t i = 0; i < entries.size(); ++i) {
    ResourceEntry& e = entries[i];
    found.push_back(ResourceLocation{ResourceShape{std::move(e.type), std::move(e.name), e.language, e.codePage,
                                                   reader.DataSizes()[i]},
                                     reader.DataOffsets()[i]});
  }
  return found;
}

ResourceSectionLayout LayOutResourceSection(const std::vector<ResourceShape>& given, uint32_t sectionRva) {
  // Sorted by address: only the shapes are ordered, nothing is copied.
  std::vector<size_t> order(given.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto key = [&](size_t i) { return std::tie(given[i].type, given[i].name, given[i].language); };
  // Sorting indexes instead of shapes keeps the given order for dataAt, while the walks below
  // follow directory order.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  // Adjacent sorted keys must be strictly increasing, so an equal type, name and language pair is
  // reported as given twice.
  for (size_t i = 1; i < order.size(); ++i) {
    if (!(key(order[i - 1]) < key(order[i])))
      throw std::invalid_argument("resource " + given[order[i]].type.ToString() + "/" + given[order[i]].name.ToString() +
                                  " language " + std::to_string(given[order[i]].language) + " given twice");
  }
  for (const ResourceShape& e : given) {
    for (const ResourceName* n : {&e.type, &e.name}) {
      // A name string's length is stored as a 16-bit count, and an empty string is refused.
      if (!n->isId && (n->name.empty() || n->name.size() > 0xFFFF))
        throw std::invalid_argument("resource name of " + std::to_string(n->name.size()) + " characters");
    }
  }

  std::vector<TypeNode> types;
  for (size_t index : order) {
    const ResourceShape& e = given[index];
    // Because order is sorted, equal types are adjacent, and so are equal names within a type;
    // comparing with the last node is enough to group them.
    if (types.empty() || types.back().type != e.type) types.push_back(TypeNode{e.type, {}});
    auto& names = types.back().names;
    if (names.empty() || names.back().name != e.name) names.push_back(NameNode{e.name, {}});
    names.back().languages.push_back(index);
  }

  // Offsets: tables, then data entries, then strings, then data.
  auto tableSize = [](size_t count) { return kTableHeaderSize + count * kTableEntrySize; };
  // The root table comes first, then one table per type, then one per name. For example, one
  // resource with an id type and an id name gives the root at 0..24, the type table at 24..48, the
  // name table at 48..72, and data entries from 72.
  size_t offset = tableSize(types.size());
  std::vector<size_t> typeTable(types.size());
  std::vector<std::vector<size_t>> nameTable(types.size());
  for (size_t t = 0; t < types.size(); ++t) {
    typeTable[t] = offset;
    offset += tableSize(types[t].names.size());
  }
  for (size_t t = 0; t < types.size(); ++t) {
    for (const NameNode& n : types[t].names) {
      nameTable[t].push_back(offset);
      offset += tableSize(n.languages.size());
    }
  }
  // Data entries start here, one per given shape, written in directory order.
  const size_t dataEntries = offset;
  offset += given.size() * kDataEntrySize;
  std::map<std::u16string, size_t> strings;
  for (size_t index : order) {
    for (const ResourceName* n : {&given[index].type, &given[index].name}) {
      // Strings are deduplicated by content: the first occurrence in sorted order gets the offset,
      // so a type and a name with the same text share one string. Each string takes 2 + 2 × length
      // bytes.
      if (!n->isId && strings.emplace(n->name, offset).second) offset += 2 + 2 * n->name.size();
    }
  }
  ResourceSectionLayout layout;
  const size_t directoryEnd = offset;
  layout.dataAt.assign(given.size(), 0);
  uint64_t sectionEnd = directoryEnd;
  for (size_t index : order) {
    // Strings can leave the directory ending at any even offset, so each resource's data is
    // rounded up to 8. In the example, 72 + 16 = 88 is already aligned, but a two-unit type string
    // would end the directory at 94 and move the data to 96.
    sectionEnd = (sectionEnd + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
    layout.dataAt[index] = sectionEnd;
    sectionEnd += given[index].size;
    if (sectionEnd > 0x7FFFFFFFu) break;  // refused below; no sum can wrap
  }
  // The section must end within the 32-bit address space counted from sectionRva, and be at most
  // 0x7FFFFFFF bytes long.
  if (uint64_t{sectionRva} + sectionEnd > 0xFFFFFFFFu || sectionEnd > 0x7FFFFFFFu)
    throw std::invalid_argument("resources too large for an image");
  layout.size = sectionEnd;

  std::vector<uint8_t>& out = layout.directory;
  // The buffer is zero-filled, so every table header field other than the two counts, and each
  // data entry's last field, stays zero.
  out.assign(directoryEnd, 0);
  auto put16 = [&](size_t at, uint32_t value) { Put16(out, at, value); };
  auto put32 = [&](size_t at, uint32_t value) { Put32(out, at, value); };
  auto writeTable = [&](size_t at, size_t namedCount, size_t idCount) {
    put16(at + 12, static_cast<uint32_t>(namedCount));
    put16(at + 14, static_cast<uint32_t>(idCount));
  };
  auto nameField = [&](const ResourceName& n) -> uint32_t {
    // An id goes into the field as it is, with the high bit clear; a string becomes the high bit
    // plus its offset from the strings map.
    return n.isId ? n.id : kHighBit | static_cast<uint32_t>(strings.at(n.name));
  };
  auto countNamed = [](auto begin, auto end, auto get) {
    return static_cast<size_t>(std::count_if(begin, end, [&](const auto& x) { return !get(x).isId; }));
  };

  const size_t namedTypes = countNamed(types.begin(), types.end(), [](const TypeNode& t) -> const ResourceName& { return t.type; });
  writeTable(0, namedTypes, types.size() - namedTypes);
  // leaf numbers the data entries in walk order, which is the sorted order, so data entry k sits
  // at dataEntries + 16k.
  size_t leaf = 0;
  for (size_t t = 0; t < types.size(); ++t) {
    const size_t rootEntry = kTableHeaderSize + t * kTableEntrySize;
    put32(rootEntry, nameField(types[t].type));
    // Subtable targets carry the high bit; the leaf targets written below do not, and that is how
    // a reader tells a data entry from a table.
    put32(rootEntry + 4, kHighBit | static_cast<uint32_t>(typeTable[t]));
    const auto& names = types[t].names;
    const size_t namedNames = countNamed(names.begin(), names.end(), [](const NameNode& n) -> const ResourceName& { return n.name; });
    writeTable(typeTable[t], namedNames, names.size() - namedNames);
    for (size_t n = 0; n < names.size(); ++n) {
      const size_t typeEntry = typeTable[t] + kTableHeaderSize + n * kTableEntrySize;
      put32(typeEntry, nameField(names[n].name));
      put32(typeEntry + 4, kHighBit | static_cast<uint32_t>(nameTable[t][n]));
      // Language tables hold only id entries.
      writeTable(nameTable[t][n], 0, names[n].languages.size());
      for (size_t l = 0; l < names[n].languages.size(); ++l, ++leaf) {
        const size_t index = names[n].languages[l];
        const ResourceShape& e = given[index];
        const size_t nameEntry = nameTable[t][n] + kTableHeaderSize + l * kTableEntrySize;
        const size_t dataEntry = dataEntries + leaf * kDataEntrySize;
        put32(nameEntry, e.language);
        put32(nameEntry + 4, static_cast<uint32_t>(dataEntry));
        // A data entry stores an RVA, so the section's own RVA is added to the data's offset
        // within the section.
        put32(dataEntry, sectionRva + static_cast<uint32_t>(layout.dataAt[index]));
        put32(dataEntry + 4, static_cast<uint32_t>(e.size));
        put32(dataEntry + 8, e.codePage);
      }
    }
  }
  // Each string's offset was fixed in the counting pass, so it is written at its recorded place
  // whatever order the map iterates in.
  for (const auto& [units, at] : strings) {
    put16(at, static_cast<uint32_t>(units.size()));
    for (size_t k = 0; k < units.size(); ++k) put16(at + 2 + 2 * k, units[k]);
  }
  return layout;
}

std::vector<ResourceShape> ShapesOf(const std::vector<ResourceEntry>& entries) {
  std::vector<ResourceShape> shapes;
  shapes.reserve(entries.size());
  // The shapes keep the entries' order, so layout.dataAt[i] belongs to entries[i].
  for (const ResourceEntry& e : entries) shapes.push_back(ResourceShape{e.type, e.name, e.language, e.codePage, e.data.size()});
  return shapes;
}

std::vector<uint8_t> BuildResourceSection(const std::vector<ResourceEntry>& entries, uint32_t sectionRva) {
  const ResourceSectionLayout layout = LayOutResourceSection(ShapesOf(entries), sectionRva);
  // The vector starts zeroed, so the alignment gaps between data blocks stay zero.
  std::vector<uint8_t> out(static_cast<size_t>(layout.size), 0);
  std::copy(layout.directory.begin(), layout.directory.end(), out.begin());
  for (size_t i = 0; i < entries.size(); ++i)
    std::copy(entries[i].data.begin(), entries[i].data.end(), out.begin() + static_cast<std::ptrdiff_t>(layout.dataAt[i]));
  return out;
}

std::vector<const ResourceEntry*> FindResources(const std::vector<ResourceEntry>& entries, const ResourceName& type,
                                                const ResourceName& name) {
  std::vector<const ResourceEntry*> found;
  for (const ResourceEntry& e : entries) {
    if (e.type == type && e.name == name) found.push_back(&e);
  }
  return found;
}

bool FindStringResource(const std::vector<ResourceEntry>& entries, uint16_t id, uint16_t language,
                        std::u16string& text) {
  constexpr uint16_t kStringsPerBlock = 16;
  // Ids map to blocks of 16 strings: id 35 is in block 35 / 16 + 1 = 3, at position 35 % 16 = 3
  // inside it.
  const uint16_t block = static_cast<uint16_t>(id / kStringsPerBlock + 1);
  for (const ResourceEntry* e : FindResources(entries, ResourceName::Id(kResourceTypeString), ResourceName::Id(block))) {
    // Only a block in exactly the requested language counts.
    if (e->language != language) continue;
    size_t at = 0;
    // A block stores no offsets, so earlier strings are skipped by their lengths.
    for (uint16_t index = 0; index < kStringsPerBlock; ++index) {
      // A block that is cut short ends the search with false, without trying any further matching
      // blocks.
      if (!FitsIn(at, 2, e->data.size())) return false;
      const size_t length = Le16(e->data.data() + at);
      at += 2;
      if (!FitsIn(at, 2 * length, e->data.size())) return false;
      if (index == id % kStringsPerBlock) {
        text.clear();
        for (size_t k = 0; k < length; ++k) text.push_back(static_cast<char16_t>(Le16(e->data.data() + at + 2 * k)));
        return true;
      }
      at += 2 * length;
    }
  }
  return false;
}

}  // namespace pe
