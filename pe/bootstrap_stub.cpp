/*
 * Decides whether a PE image is the unfilled bootstrap stub, and if so returns its resources; each
 * failed test throws PeError with the reason. CheckBootstrapStub runs its tests in a fixed order:
 * program kind, header checksum, hardening flags, no payload-type resources, the German manifest
 * with its marks, and last the two failure-report strings, which FindString reads out of the
 * string-table blocks. The header tests come before ReadResources, so a wrong file is turned away
 * by the first test it fails.
 */
#include "bootstrap_stub.h"

#include <cstdio>
#include <string>

#include "program_kind.h"
#include "platform/report_strings.h"

namespace pe {
namespace {

constexpr uint16_t kManifestId = 1;
constexpr uint16_t kStringsPerBlock = 16;
// What the bootstrap's manifest says of itself.
constexpr const char* kManifestMarks[] = {"name=\"Setup\"", "requireAdministrator"};

const std::string kNotOurs = "not our bootstrap stub: ";

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// String `id` of the string tables in `language`, or false when it is not
// there. A block holds 16 strings, each a length and that many UTF-16 units.
bool FindString(const std::vector<ResourceEntry>& resources, uint16_t id, uint16_t language, std::u16string& text) {
  // Strings are stored in blocks of 16, and a block's resource id is one more than id / 16; for
  // example, id 17 lies in block 2 at index 1.
  const uint16_t block = static_cast<uint16_t>(id / kStringsPerBlock + 1);
  for (const ResourceEntry* e : FindResources(resources, ResourceName::Id(kResourceTypeString), ResourceName::Id(block))) {
    if (e->language != language) continue;
    size_t at = 0;
    for (uint16_t index = 0; index < kStringsPerBlock; ++index) {
      // A block that ends before the wanted index makes the whole search give false; no further
      // entry of the same language is tried.
      if (at + 2 > e->data.size()) return false;
      // Each slot is a little-endian count of UTF-16 units followed by that many units, so a slot
      // with count 0 adds only its two length bytes.
      const size_t length = e->data[at] | (e->data[at + 1] << 8);
      at += 2;
      if (at + 2 * length > e->data.size()) return false;
      if (index == id % kStringsPerBlock) {
        text.clear();
        for (size_t k = 0; k < length; ++k)
          text.push_back(static_cast<char16_t>(e->data[at + 2 * k] | (e->data[at + 2 * k + 1] << 8)));
        return true;
      }
      at += 2 * length;
    }
  }
  return false;
}

// A numbered type never counts; only a named type whose name equals kPayloadResourceType does.
bool IsPayloadType(const ResourceName& type) {
  return !type.isId && type.name == ResourceName::Named(kPayloadResourceType).name;
}

}  // namespace

std::vector<ResourceEntry> CheckBootstrapStub(const PeImage& stub) {
  const ProgramInspection kind = InspectProgram(stub.Bytes());
  if (kind.kind != ProgramKind::kWindowsGuiX86) throw PeError(kNotOurs + "it is " + kind.description);

  // A stored checksum of 0 is refused before any comparison, so a stub without a checksum is
  // reported apart from a damaged one.
  if (stub.StoredChecksum() == 0) throw PeError(kNotOurs + "it carries no header checksum");
  if (stub.StoredChecksum() != stub.ComputedChecksum())
    throw PeError("damaged: the header checksum says " + Hex(stub.StoredChecksum()) + ", the bytes give " +
                  Hex(stub.ComputedChecksum()) + " (changed, cut or appended to)");

  // Both flags must be set, not just one, and relocations must be kept twice over: the file flag
  // must not say stripped, and the base relocation directory must not be empty.
  const uint16_t hardening = kDllCharDynamicBase | kDllCharNxCompat;
  if ((stub.DllCharacteristics() & hardening) != hardening || (stub.Characteristics() & kFileRelocsStripped) != 0 ||
      stub.Directory(kDirectoryBaseReloc).size == 0)
    throw PeError(kNotOurs + "it is not marked for a random base and non-executable data with relocations kept");

  std::vector<ResourceEntry> resources = ReadResources(stub);

  // Every payload resource is counted, not only the first, so the message can say how many there
  // are.
  size_t payload = 0;
  for (const ResourceEntry& e : resources) payload += IsPayloadType(e.type) ? 1 : 0;
  if (payload != 0)
    throw PeError(kNotOurs + "it already carries " + std::to_string(payload) + " \"" + kPayloadResourceType +
                  "\" resources (a built installation set?); give the stub bootstrap-stub.exe");

  const auto manifests = FindResources(resources, ResourceName::Id(kResourceTypeManifest), ResourceName::Id(kManifestId));
  // Exactly one manifest with id 1 must exist, and it must be German; a second language version of
  // it also refuses the stub.
  if (manifests.size() != 1 || manifests[0]->language != kLanguageGerman)
    throw PeError(kNotOurs + "it has no manifest (type 24, id 1, language 1031) of its own");
  // The manifest bytes are searched as plain text for each mark.
  const std::string manifest(manifests[0]->data.begin(), manifests[0]->data.end());
  for (const char* mark : kManifestMarks) {
    if (manifest.find(mark) == std::string::npos)
      throw PeError(kNotOurs + "its manifest lacks " + mark + ", so it is not the bootstrap's");
  }

  const struct {
    uint16_t id;
    const char* text;
  } reportStrings[] = {{HZL_REPORT_FORMAT_ID, HZL_REPORT_FORMAT_TEXT}, {HZL_REPORT_TITLE_ID, HZL_REPORT_TITLE_TEXT}};
  for (const auto& s : reportStrings) {
    std::u16string found;
    const std::string want = s.text;
    // Each byte of the expected text becomes one UTF-16 unit before the comparison; a string that
    // is absent and a string with other text give the same error.
    if (!FindString(resources, s.id, kLanguageGerman, found) || found != std::u16string(want.begin(), want.end()))
      throw PeError(kNotOurs + "string " + std::to_string(s.id) + " of the failure report is missing or not ours");
  }
  // The resources are returned as read, once every test has passed.
  return resources;
}

}  // namespace pe
