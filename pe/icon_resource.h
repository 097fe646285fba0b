#pragma once
// An icon file (.ico) as resources: one RT_ICON per image and one
// RT_GROUP_ICON that lists them, as the resource compiler writes them. The
// shell shows the first icon group of a program as its icon.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "resource_tree.h"

namespace pe {

// A file that is not a usable icon file; the text says why ("not an icon
// file: ...", "cut short: ...").
class IconFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The group's id; the images get ids firstIconId, firstIconId + 1, ...
constexpr uint16_t kIconGroupId = 1;
constexpr uint16_t kFirstIconId = 1;

// The icon images (type 3, ids from kFirstIconId in file order) followed by
// the group (type 14, id kIconGroupId), all in the given language. Every
// directory entry must name bytes inside the file that begin as a bitmap
// (BITMAPINFOHEADER) or PNG image; the header's reserved field and type are checked.
std::vector<ResourceEntry> BuildIconResources(const std::vector<uint8_t>& icoFile,
                                              uint16_t language = kLanguageGerman);

}  // namespace pe
