#pragma once
// The proof that an executable is a set made by mkbootstrap from our stub,
// whole, and not only its rows: the code, data and headers are the stub's
// exactly (the resource section, the fields that point at it, the checksum
// and the certificate table being what a build and a signature change), the
// checksum is right, and nothing follows the image but one well-formed
// certificate table.
//
// The proof rebuilds the image: the stub with the resources read back from
// the executable gives, byte for byte, the image a build writes (the writer
// sorts the resources and stamps no time), so a changed byte anywhere but
// in a row's data, which the rows' verification compares, shows here.

#include <cstdint>
#include <string>
#include <vector>

#include "image_file.h"
#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "set_builder.h"

struct ImageProof {
  bool ok = false;
  bool isSigned = false;  // a certificate table follows the image
  std::string text;       // what was proved, or the first fault found
};

// Proves the executable `set` (ReadSetImage of `file`) against `stub`,
// reading `file` piece by piece: nothing of it is held whole. Never throws
// for a fault of the image; a read error is std::runtime_error.
ImageProof ProveImage(const SetImage& set, const ByteSource& file, const Stub& stub);

// The same for an executable held whole in memory (`image` over all of its
// bytes), as the set reader holds it.
ImageProof ProveWholeImage(const pe::PeImage& image, const Stub& stub, const std::string& label);
