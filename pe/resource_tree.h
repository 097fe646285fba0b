#pragma once
// The resource directory of an image as a flat list of resources, and the
// resource section that holds exactly such a list.
//
// The tree is the usual three levels: type, name, language. Each resource is
// one leaf: its type and name (a number or a UTF-16 string), its language,
// the code page of its data entry and its bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "pe_image.h"

namespace pe {

// Predefined resource types used by our tools.
constexpr uint16_t kResourceTypeIcon = 3;
constexpr uint16_t kResourceTypeString = 6;
constexpr uint16_t kResourceTypeGroupIcon = 14;
constexpr uint16_t kResourceTypeVersion = 16;
constexpr uint16_t kResourceTypeManifest = 24;

// Languages (LANGID) our resources carry.
constexpr uint16_t kLanguageNeutral = 0x0000;
constexpr uint16_t kLanguageGerman = 0x0407;  // 1031, the manifest's and string table's

// A type or a name: a 16-bit id, or a string. Strings are stored as written;
// the lookup (FindResource) turns the name it is asked for into capitals
// before it searches, so names meant to be found are stored in capitals, as
// the resource compiler does: Named() does that for ASCII letters.
struct ResourceName {
  bool isId = true;
  uint16_t id = 0;
  std::u16string name;

  static ResourceName Id(uint16_t value);
  // From ASCII text, a-z turned into A-Z ("Test1" -> "TEST1").
  static ResourceName Named(const std::string& ascii);
  // Exactly these UTF-16 code units.
  static ResourceName Raw(std::u16string units);

  // "#24" for an id, else the name (non-ASCII units as \uXXXX), for messages.
  std::string ToString() const;

  friend bool operator==(const ResourceName& a, const ResourceName& b) {
    return a.isId == b.isId && (a.isId ? a.id == b.id : a.name == b.name);
  }
  friend bool operator!=(const ResourceName& a, const ResourceName& b) { return !(a == b); }
  // The directory's order: every string before every id; strings by their
  // UTF-16 code units (a prefix first), ids by value.
  friend bool operator<(const ResourceName& a, const ResourceName& b);
};

struct ResourceEntry {
  ResourceName type;
  ResourceName name;
  uint16_t language = kLanguageNeutral;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

// Every resource of the image, in directory order (type, name, language).
// Empty when the image has no resource directory. Every offset of the tree
// is checked against the resource section; a tree deeper than three levels,
// an entry that leads back into the tree, a leaf that is not where a leaf
// belongs, a name or data outside the image: PeError "damaged: ...".
std::vector<ResourceEntry> ReadResources(const PeImage& image);

// What the layout of a resource section needs to know of a resource:
// everything but its bytes, so a section can be laid out, and written piece
// by piece, without its data in memory.
struct ResourceShape {
  ResourceName type;
  ResourceName name;
  uint16_t language = kLanguageNeutral;
  uint32_t codePage = 0;
  uint64_t size = 0;
};
std::vector<ResourceShape> ShapesOf(const std::vector<ResourceEntry>& entries);

// A resource section placed at sectionRva that holds exactly these
// resources. Layout: the directory tables (root, types, names, each table's
// named entries first, sorted as operator< says), the data entries, the name
// strings, then the data, each resource's bytes starting on an 8-byte
// boundary. Every byte of the section that is neither in `directory` nor a
// resource's data is zero. Reproducible: the layout depends only on the
// shapes, not on their order. Two resources with the same type, name and
// language are a caller's error: std::invalid_argument.
struct ResourceSectionLayout {
  std::vector<uint8_t> directory;  // the section's first bytes: tables, data entries, strings
  std::vector<uint64_t> dataAt;    // where each given resource's data starts in the section, in the given order
  uint64_t size = 0;               // the section's size: the end of the last data
};
ResourceSectionLayout LayOutResourceSection(const std::vector<ResourceShape>& resources, uint32_t sectionRva);

// The whole section, data included, as LayOutResourceSection lays it out.
std::vector<uint8_t> BuildResourceSection(const std::vector<ResourceEntry>& entries, uint32_t sectionRva);

// Where a resource's data lies in the file: its shape and the file offset
// of its first byte.
struct ResourceLocation {
  ResourceShape shape;
  uint64_t fileOffset = 0;
};

// ReadResources without the data: the tree is read and checked as there,
// the data only located (checked to lie in a section's data). The image may
// be the head of a file (PeImage's second constructor): a tree reaching
// beyond the head throws PeHeadTooShort naming the bytes needed.
std::vector<ResourceLocation> ReadResourceLocations(const PeImage& image);

// The resources of one type and name, in any language.
std::vector<const ResourceEntry*> FindResources(const std::vector<ResourceEntry>& entries,
                                                const ResourceName& type, const ResourceName& name);

// String `id` of the string tables in `language`, or false when it is not
// there or its block is cut short. Strings come in blocks of 16 (block
// id / 16 + 1), each a 16-bit length and that many UTF-16 units.
bool FindStringResource(const std::vector<ResourceEntry>& entries, uint16_t id, uint16_t language,
                        std::u16string& text);

}  // namespace pe
