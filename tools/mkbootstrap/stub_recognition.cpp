/*
 * Decides whether a PE image is the unbuilt bootstrap stub. It checks, in turn, the program kind,
 * the header checksum, the hardening flags, the absence of payload resources, the manifest and two
 * failure-report strings, and throws PeError at the first mismatch. On success it returns the
 * resources it read, so the caller need not read them again.
 */
#include "stub_recognition.h"

#include <string>

#include "pe/program_kind.h"
#include "platform/runtime/report_strings.h"

using pe::PeError;
using pe::ResourceEntry;
using pe::ResourceName;

namespace {

constexpr uint16_t kManifestId = 1;
// What the bootstrap's manifest says of itself.
constexpr const char* kManifestMarks[] = {"name=\"Setup\"", "requireAdministrator"};

const std::string kNotOurs = "not our bootstrap stub: ";

// Payload resources are matched by type name only, so an id-typed resource never counts.
bool IsPayloadType(const ResourceName& type) {
  return !type.isId && type.name == ResourceName::Named(kPayloadResourceType).name;
}

}  // namespace

std::vector<ResourceEntry> CheckBootstrapStub(const pe::PeImage& stub) {
  const pe::ProgramInspection kind = pe::InspectProgram(stub.Bytes());
  if (kind.kind != pe::ProgramKind::kWindowsGuiX86) throw PeError(kNotOurs + "it is " + kind.description);

  // A zero checksum is rejected as not ours here, before the comparison below would report it as
  // damage.
  if (stub.StoredChecksum() == 0) throw PeError(kNotOurs + "it carries no header checksum");
  if (stub.StoredChecksum() != stub.ComputedChecksum())
    throw PeError("damaged: the header checksum says " + pe::Hex(stub.StoredChecksum(), 8) + ", the bytes give " +
                  pe::Hex(stub.ComputedChecksum(), 8) + " (changed, cut or appended to)");

  const uint16_t hardening = pe::kDllCharDynamicBase | pe::kDllCharNxCompat;
  // Both flags must be set, and relocations must be kept in two ways: not stripped by flag, and a
  // non-empty base relocation directory.
  if ((stub.DllCharacteristics() & hardening) != hardening || (stub.Characteristics() & pe::kFileRelocsStripped) != 0 ||
      stub.Directory(pe::kDirectoryBaseReloc).size == 0)
    throw PeError(kNotOurs + "it is not marked for a random base and non-executable data with relocations kept");

  std::vector<ResourceEntry> resources = pe::ReadResources(stub);

  size_t payload = 0;
  for (const ResourceEntry& e : resources) payload += IsPayloadType(e.type) ? 1 : 0;
  // One payload resource is enough to reject the image; the count only goes into the message.
  if (payload != 0)
    throw PeError(kNotOurs + "it already carries " + std::to_string(payload) + " \"" + kPayloadResourceType +
                  "\" resources (a built installation set?); give the stub bootstrap-stub.exe");

  const auto manifests = pe::FindResources(resources, ResourceName::Id(pe::kResourceTypeManifest), ResourceName::Id(kManifestId));
  // Exactly one manifest of id 1 must exist and it must be German; two, or one in another
  // language, are rejected.
  if (manifests.size() != 1 || manifests[0]->language != pe::kLanguageGerman)
    throw PeError(kNotOurs + "it has no manifest (type 24, id 1, language 1031) of its own");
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
    // The expected text is widened byte by byte to UTF-16 units before it is compared with the
    // stored string.
    if (!pe::FindStringResource(resources, s.id, pe::kLanguageGerman, found) || found != std::u16string(want.begin(), want.end()))
      throw PeError(kNotOurs + "string " + std::to_string(s.id) + " of the failure report is missing or not ours");
  }
  return resources;
}
