#pragma once
// A new image from a template image and a list of resources.
//
// The new image is the template with its resource section replaced: the
// sections before it are copied byte for byte, the template's resource bytes
// are not copied at all (the new image is assembled from the headers, the
// kept sections and the new resource section, so nothing of the old
// resources can survive by accident), and the new resource section is the
// image's last section, so that whatever is appended later (a signature)
// follows the resources.
//
// Layout: the GNU linker places .rsrc before .reloc. A base relocation
// section holds no address of itself (its blocks name pages of the other
// sections) and nothing else refers to it but its data directory, so it can
// move down into the old resource section's place, with the directory
// following it. Any other section after the resource section would carry
// addresses we cannot fix: such a template is refused.
//
// Fixed afterwards: the section table, SizeOfImage, SizeOfInitializedData
// (the old resource section's file size taken out, the new one's put in, so
// whatever the linker counted stays counted), the resource and base
// relocation data directories and the header checksum.
// A certificate table (security directory) and anything after the last
// section (an overlay, an old signature, a COFF symbol table) are dropped:
// a signature of the template never covers the new image.

#include <cstdint>
#include <vector>

#include "pe_image.h"
#include "resource_tree.h"

namespace pe {

// The name of the resource section we write.
constexpr char kResourceSectionName[] = ".rsrc";

// The new image laid out from the resources' shapes, without their data:
// `front` is the file's first bytes (headers with the checksum field zero,
// the kept sections, the resource section's directory); resource i's data
// goes at file offset dataAt[i]; every other byte up to fileSize is zero.
// So a large set can be written and checked piece by piece, never held whole.
struct ImageLayout {
  std::vector<uint8_t> front;
  std::vector<uint64_t> dataAt;
  uint64_t fileSize = 0;
  size_t checksumOffset = 0;  // where the PE checksum of the whole file goes
};
ImageLayout LayOutImage(const PeImage& stub, const std::vector<ResourceShape>& resources);

// The whole image, data and checksum in place, as LayOutImage lays it out.
// Throws PeError when the template cannot take a new resource section (a
// section other than base relocations after its resource section, no room
// in the headers for one more section header, relocations into the resource
// section).
std::vector<uint8_t> ReplaceResources(const PeImage& stub, const std::vector<ResourceEntry>& entries);

}  // namespace pe
