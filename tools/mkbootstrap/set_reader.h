#pragma once
// Reading a built installation set from its file alone: its image, its
// resources and, for each row of the bootstrap's table, the resource that
// carries it. What --list, --extract and --verify without a product folder
// start from, so a file that is no set is told apart here, once, with the
// reason: not a Windows program, a DLL, another program, our stub without
// rows, a set missing rows or cut short, a compressed row whose head is
// damaged.

#include <cstdint>
#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "set_rows.h"

struct SetRowResource {
  const SetRow* row;
  const pe::ResourceEntry* entry;  // into SetFile::resources
  // For a compressed row: the size its "!HZL" head declares.
  uint32_t declaredSize = 0;
};

// Moved, never copied: the rows point into its resources.
struct SetFile {
  pe::PeImage image;
  std::vector<pe::ResourceEntry> resources;
  std::vector<SetRowResource> rows;  // in the set's order, one per row
};

// Reads `bytes` (the file `label`) as a set. Throws std::runtime_error
// "LABEL is not a set: ..." or "LABEL is a damaged set: ..." naming what is
// wrong; never anything else for any bytes.
SetFile ReadSetFile(std::vector<uint8_t> bytes, const std::string& label);
