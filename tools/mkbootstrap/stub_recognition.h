#pragma once
// Telling our bootstrap stub from any other file: the product's own marks,
// read with the PE library, which knows nothing of them.
//
// The stub is the bootstrap built without its sixteen "FILE" resources. It
// carries no marker of its own (what the bootstrap carries and does stays
// exactly as it is); it is recognised by what the build always gives it:
//   - a 32-bit x86 Windows GUI program (PE32, i386, not a DLL) marked for a
//     random base and non-executable data, with its base relocations kept;
//   - a header checksum that is not zero and matches the bytes (the linker
//     writes it, a signer keeps it right; any changed, cut or appended byte
//     shows). A signed stub is taken: its signature cannot cover the new
//     image, and the writer drops it;
//   - a resource tree that reads without fault and holds the manifest
//     (type 24, id 1, language 1031) asking for administrator rights for the
//     assembly "Setup", and the failure report's two strings (ids 65438 and
//     65439: string table block 4090, language 1031) with their texts;
//   - no resource of type "FILE": those are what mkbootstrap adds, and a
//     file that has them is a built set, not the stub.
// A stub that fails any of these is refused with a message saying which.

#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "pe/resource_tree.h"

// The payload's resource type, which the stub must not carry.
constexpr char kPayloadResourceType[] = "FILE";

// Reads the stub's bytes and checks them as above. Returns the stub's
// resources (manifest, string tables, ...) for the builder to carry over;
// throws PeError whose text begins "not our bootstrap stub: ", "damaged: " or
// "cut short: " (and says what was found) when the file is not a usable stub.
std::vector<pe::ResourceEntry> CheckBootstrapStub(const pe::PeImage& stub);
