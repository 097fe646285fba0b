/*
 * Turns the bytes of an .ico file into icon resources. After the header and directory are checked,
 * each directory entry's image is copied into its own icon entry. The same directory entry,
 * without its 4-byte file offset and followed by the new id, is appended to the group data. The
 * group is pushed last, after all the icons. Any failed check throws IconFileError, so no partial
 * list is returned.
 */
#include "icon_resource.h"

#include <cstring>
#include <string>

#include "byte_order.h"

namespace pe {
namespace {

constexpr size_t kIconDirSize = 6;         // reserved, type, count
constexpr size_t kIconDirEntrySize = 16;   // in the file
constexpr size_t kGroupEntrySize = 14;     // in the resource: the file's entry with an id for the offset
constexpr uint16_t kTypeIcon = 1;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kBitmapHeaderSizes[] = {40, 108, 124};  // BITMAPINFOHEADER, V4, V5

bool IsImage(const uint8_t* p, size_t size) {
  if (size >= sizeof kPngSignature && std::memcmp(p, kPngSignature, sizeof kPngSignature) == 0) return true;
  if (size < 4) return false;
  for (uint32_t header : kBitmapHeaderSizes) {
    // A bitmap is recognised by its first 32-bit field being one of the known header sizes, and
    // the image must be at least that many bytes long.
    if (Le32(p) == header && size >= header) return true;
  }
  return false;
}

}  // namespace

std::vector<ResourceEntry> BuildIconResources(const std::vector<uint8_t>& ico, uint16_t language) {
  if (ico.size() < kIconDirSize) throw IconFileError("cut short: " + std::to_string(ico.size()) + " bytes, no icon header");
  if (Le16(ico.data()) != 0 || Le16(ico.data() + 2) != kTypeIcon)
    throw IconFileError("not an icon file: the header does not say icon (reserved 0, type 1)");
  const uint16_t count = Le16(ico.data() + 4);
  if (count == 0) throw IconFileError("not an icon file: it holds no image");
  // count is at most 65535, so count * 16 cannot overflow size_t.
  if (!FitsIn(kIconDirSize, size_t{count} * kIconDirEntrySize, ico.size()))
    throw IconFileError("cut short: the directory of " + std::to_string(count) + " images");
  if (uint32_t{kFirstIconId} + count - 1 > 0xFFFF) throw IconFileError("not an icon file: too many images");

  std::vector<ResourceEntry> out;
  ResourceEntry group;
  group.type = ResourceName::Id(kResourceTypeGroupIcon);
  group.name = ResourceName::Id(kIconGroupId);
  group.language = language;
  // The group starts with the same 6-byte header as the file: reserved 0, type 1 and the count.
  Append16(group.data, 0);
  Append16(group.data, kTypeIcon);
  Append16(group.data, count);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = ico.data() + kIconDirSize + size_t{i} * kIconDirEntrySize;
    const uint32_t size = Le32(e + 8);
    const uint32_t offset = Le32(e + 12);
    const std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
    if (size == 0) throw IconFileError("not an icon file: " + which + " is empty");
    // FitsIn never adds offset and size, so a huge offset cannot wrap past this check.
    if (!FitsIn(offset, size, ico.size())) throw IconFileError("cut short: " + which + " runs past the end of the file");
    if (!IsImage(ico.data() + offset, size)) throw IconFileError("not an icon file: " + which + " is neither a bitmap nor PNG");

    // Ids follow file order; for example, the third image gets kFirstIconId + 2.
    const uint16_t id = static_cast<uint16_t>(kFirstIconId + i);
    ResourceEntry icon;
    icon.type = ResourceName::Id(kResourceTypeIcon);
    icon.name = ResourceName::Id(id);
    icon.language = language;
    icon.data.assign(ico.begin() + offset, ico.begin() + offset + size);
    out.push_back(std::move(icon));

    // Copies the first 12 bytes of the 16-byte file entry, up to and including the image size, and
    // leaves out the file offset. The 2-byte id appended next takes the offset's place, making the
    // 14-byte group entry.
    group.data.insert(group.data.end(), e, e + kGroupEntrySize - 2);  // width .. bytes in resource
    Append16(group.data, id);
  }
  out.push_back(std::move(group));
  return out;
}

}  // namespace pe
