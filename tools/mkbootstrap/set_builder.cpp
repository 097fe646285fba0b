#include "set_builder.h"

#include <filesystem>
#include <stdexcept>

#include "pe/bootstrap_stub.h"
#include "pe/icon_resource.h"
#include "pe/image_writer.h"
#include "product_folder.h"

namespace fs = std::filesystem;

Stub LoadStub(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadRegularFile(path, bytes, error)) throw std::runtime_error("the bootstrap stub: " + error);
  try {
    pe::PeImage image(std::move(bytes));
    std::vector<pe::ResourceEntry> resources = pe::CheckBootstrapStub(image);
    return Stub{path, std::move(image), std::move(resources)};
  } catch (const pe::PeError& e) {
    throw std::runtime_error("refused the bootstrap stub " + path + ": " + e.what());
  }
}

std::string LocateStub(const std::string& ownExecutable) {
  const fs::path folder = fs::u8path(ownExecutable).parent_path();
  const fs::path candidates[] = {folder / kStubFileName, folder / fs::u8path(kStubShareFolder) / kStubFileName};
  std::string tried;
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::exists(c, ec)) return c.lexically_normal().u8string();
    tried += (tried.empty() ? "" : " and ") + c.lexically_normal().u8string();
  }
  if (ownExecutable.empty()) throw std::runtime_error("cannot tell where this program lies to find the bootstrap stub; give --stub FILE");
  throw std::runtime_error("no bootstrap stub found (looked for " + tried + "); give --stub FILE");
}

std::vector<pe::ResourceEntry> IdentityResources(const std::string& iconPath, const pe::VersionInfo* version) {
  std::vector<pe::ResourceEntry> entries;
  if (!iconPath.empty()) {
    std::vector<uint8_t> ico;
    std::string error;
    if (!ReadRegularFile(iconPath, ico, error)) throw std::runtime_error("the icon: " + error);
    try {
      entries = pe::BuildIconResources(ico);
    } catch (const pe::IconFileError& e) {
      throw std::runtime_error("the icon " + iconPath + " is refused: " + e.what());
    }
  }
  if (version) {
    try {
      entries.push_back(pe::BuildVersionResource(*version));
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(std::string("the version information: ") + e.what());
    }
  }
  return entries;
}

std::vector<uint8_t> BuildSetImage(const Stub& stub, const std::vector<StagedRow>& rows,
                                   const std::vector<pe::ResourceEntry>& identity) {
  std::vector<pe::ResourceEntry> entries = stub.resources;
  for (const StagedRow& r : rows) {
    pe::ResourceEntry e;
    e.type = pe::ResourceName::Named(r.row->type);
    e.name = pe::ResourceName::Named(r.row->resource);
    e.language = pe::kLanguageNeutral;
    e.codePage = 0;
    e.data = *r.data;
    entries.push_back(std::move(e));
  }
  entries.insert(entries.end(), identity.begin(), identity.end());
  try {
    return pe::ReplaceResources(stub.image, entries);
  } catch (const pe::PeError& e) {
    throw std::runtime_error("the bootstrap stub " + stub.path + " cannot take the set's resources: " + e.what());
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("the bootstrap stub " + stub.path + " cannot take the set's resources: " + e.what());
  }
}
