#pragma once
// Checking a built executable against the product folder it was made from:
// every row's resource is compared with the folder's file, a staged file
// byte for byte, a raw file with the resource expanded (or, in a build,
// with the compressed bytes already checked by expansion).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image_file.h"
#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "product_folder.h"

struct RowVerdict {
  const SetRow* row;
  bool ok = false;
  std::string text;  // what matched, or where it parts
};

struct Verification {
  std::vector<RowVerdict> rows;       // in row order
  std::vector<std::string> warnings;  // no mismatch, but worth telling
  size_t Matched() const;
  bool AllMatch() const { return Matched() == rows.size(); }
};

// A raw row's compressed bytes, expanded and compared with its raw file as
// the build does with each row as soon as it is compressed (so the check
// runs beside the compression of the others): the verdict VerifySet gives a
// resource with these bytes.
// Both are read in pieces, so a row of any size is checked in the memory of
// a few blocks.
RowVerdict VerifyPackedRow(const SetRow& row, const ByteSource& packed, const RowSource& source);

// Compressed bytes VerifyPackedRow found good (or, for a row taken as is,
// the folder's file tested by expansion), by row. The bytes must live as
// long as the map is used.
using CheckedPackings = std::map<const SetRow*, const ByteSource*>;

// Throws std::runtime_error when `exe` is no readable PE image or the folder
// cannot be listed; every other fault is a row's mismatch. `label` names the
// executable in messages. A raw row found in `checked` has its resource
// compared byte for byte with the checked bytes instead of expanded again;
// every other raw row is expanded (what --verify does for all of them).
Verification VerifySet(const std::vector<uint8_t>& exe, const std::string& label, const Resolution& folder,
                       const CheckedPackings& checked = {});

// The same with the executable's head read already (ReadSetImage) and its
// bytes read from `file` as needed: compared piece by piece, and only a row
// to be expanded is read whole (one at a time).
Verification VerifySet(const SetImage& image, const ByteSource& file, const std::string& label,
                       const Resolution& folder, const CheckedPackings& checked = {});

// The executable at `label` read as an image, and its resources. Throws
// std::runtime_error "cannot read LABEL as a Windows executable: ..." when
// it is none or its resource directory is damaged.
pe::PeImage ReadSetImage(std::vector<uint8_t> bytes, const std::string& label);
std::vector<pe::ResourceEntry> ReadSetResources(const pe::PeImage& image, const std::string& label);

// "[ 4/16] TEST4   Vertrag.txt              ok: ..." for one row.
std::string VerdictLine(const RowVerdict& verdict);
