// The PE reader over arbitrary bytes: the headers, the resource tree, the
// program and stub checks must each either read the input or refuse it with
// PeError. What reads must also go through the writer and read back the
// same, since mkbootstrap writes every stub's resources out again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "pe/icon_resource.h"
#include "pe/image_writer.h"
#include "pe/pe_image.h"
#include "pe/program_kind.h"
#include "pe/resource_tree.h"
#include "tools/mkbootstrap/stub_recognition.h"

namespace {

bool SameEntry(const pe::ResourceEntry& a, const pe::ResourceEntry& b) {
  return a.type == b.type && a.name == b.name && a.language == b.language && a.codePage == b.codePage && a.data == b.data;
}

void RoundTrip(const pe::PeImage& image, const std::vector<pe::ResourceEntry>& entries) {
  std::vector<uint8_t> written;
  try {
    written = pe::ReplaceResources(image, entries);
  } catch (const pe::PeError&) {
    return;  // a layout the writer does not take
  } catch (const std::invalid_argument&) {
    return;  // the same resource twice in the tree
  }
  const pe::PeImage again(written);  // must read: a PeError here escapes and is a finding
  const auto back = pe::ReadResources(again);
  if (again.StoredChecksum() != again.ComputedChecksum() || back.size() != entries.size()) std::abort();
  for (const pe::ResourceEntry& e : entries) {
    if (std::none_of(back.begin(), back.end(), [&](const pe::ResourceEntry& b) { return SameEntry(e, b); })) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  pe::InspectProgram(bytes);
  try {
    pe::BuildIconResources(bytes);
  } catch (const pe::IconFileError&) {
  }
  try {
    const pe::PeImage image(bytes);
    image.ComputedChecksum();
    const auto entries = pe::ReadResources(image);
    try {
      CheckBootstrapStub(image);
    } catch (const pe::PeError&) {
    }
    RoundTrip(image, entries);
  } catch (const pe::PeError&) {
  }
  return 0;
}
