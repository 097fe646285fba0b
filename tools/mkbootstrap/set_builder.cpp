/*
 * Loads and checks the stub, builds the optional identity resources, lays out the set's image and
 * writes it. PlanSetImage collects each resource's shape and a view of its bytes: the stub's
 * resources first, then the rows, then the identity. The image writer places them. EmitSetImage
 * walks that plan twice in file order, first to sum the checksum and then to hand the bytes to the
 * sink. BuildSetImage gathers the same output into memory.
 */
#include "set_builder.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "pe/byte_order.h"
#include "pe/icon_resource.h"
#include "pe/image_writer.h"
#include "product_folder.h"
#include "stub_recognition.h"

namespace fs = std::filesystem;

Stub LoadStub(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadRegularFile(path, bytes, error)) throw std::runtime_error("the bootstrap stub: " + error);
  // A stub that cannot be read fails with the file's error; one that reads but fails the check is
  // refused with the PeError's text.
  try {
    pe::PeImage image(std::move(bytes));
    std::vector<pe::ResourceEntry> resources = CheckBootstrapStub(image);
    return Stub{path, std::move(image), std::move(resources)};
  } catch (const pe::PeError& e) {
    throw std::runtime_error("refused the bootstrap stub " + path + ": " + e.what());
  }
}

std::string LocateStub(const std::string& ownExecutable) {
  const fs::path folder = fs::u8path(ownExecutable).parent_path();
  // Existence alone decides here; the file found is not checked.
  const fs::path candidates[] = {folder / kStubFileName, folder / fs::u8path(kStubShareFolder) / kStubFileName};
  std::string tried;
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::exists(c, ec)) return c.lexically_normal().u8string();
    tried += (tried.empty() ? "" : " and ") + c.lexically_normal().u8string();
  }
  // With an empty own path the candidates are relative to the current folder. They are still
  // tried, and only when neither exists is the unknown location given as the cause.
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

SetImagePlan PlanSetImage(const Stub& stub, const std::vector<StagedRow>& rows,
                          const std::vector<pe::ResourceEntry>& identity) {
  SetImagePlan plan;
  std::vector<pe::ResourceShape> shapes;
  // The MemoryBytes sits behind a unique_ptr in `held`, so the address stored in `data` stays
  // valid when the vector grows or the plan moves.
  auto add = [&](const pe::ResourceEntry& e) {
    shapes.push_back(pe::ResourceShape{e.type, e.name, e.language, e.codePage, e.data.size()});
    plan.held.push_back(std::make_unique<MemoryBytes>(e.data));
    plan.data.push_back(plan.held.back().get());
  };
  for (const pe::ResourceEntry& e : stub.resources) add(e);
  for (const StagedRow& r : rows) {
    shapes.push_back(pe::ResourceShape{pe::ResourceName::Named(r.row->type), pe::ResourceName::Named(r.row->resource),
                                       pe::kLanguageNeutral, 0, r.data->Size()});
    plan.data.push_back(r.data);
  }
  for (const pe::ResourceEntry& e : identity) add(e);
  // shapes and data share one index, so the layout's dataAt[i] is where data[i] goes.
  try {
    plan.layout = pe::LayOutImage(stub.image, shapes);
  } catch (const pe::PeError& e) {
    throw std::runtime_error("the bootstrap stub " + stub.path + " cannot take the set's resources: " + e.what());
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("the bootstrap stub " + stub.path + " cannot take the set's resources: " + e.what());
  }
  return plan;
}

namespace {

// Zeros handed out in pieces of at most this size.
constexpr size_t kZeroPiece = 64 * 1024;

// The image's bytes in file order: `bytes` for what is held, `zeros` for
// the gaps between the resources' data and the end of the section.
template <typename Bytes, typename Zeros>
void WalkSetImage(const SetImagePlan& plan, const std::vector<uint8_t>& front, Bytes bytes, Zeros zeros) {
  // Resources are written in the order of their file offsets, which need not be the order they
  // were added in.
  std::vector<size_t> order(plan.data.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return plan.layout.dataAt[a] < plan.layout.dataAt[b]; });
  bytes(front.data(), front.size());
  uint64_t at = front.size();
  for (size_t i : order) {
    // The gap before each resource is filled with zeros. With a front of 1024 bytes and a resource
    // at 1536, 512 zeros come first.
    zeros(plan.layout.dataAt[i] - at);
    ForEachPiece(*plan.data[i], 0, plan.data[i]->Size(), bytes);
    at = plan.layout.dataAt[i] + plan.data[i]->Size();
  }
  // Zeros from the last resource's end up to fileSize finish the section.
  zeros(plan.layout.fileSize - at);
}

}  // namespace

void EmitSetImage(const SetImagePlan& plan, const std::function<void(const uint8_t*, size_t)>& sink) {
  // The checksum covers the whole file, so it is summed in a first walk and
  // put into the headers before the second walk hands the bytes out.
  pe::PeChecksum checksum(plan.layout.checksumOffset);
  WalkSetImage(plan, plan.layout.front, [&](const uint8_t* d, size_t n) { checksum.Add(d, n); },
               [&](uint64_t n) { checksum.AddZeros(n); });
  std::vector<uint8_t> front = plan.layout.front;
  pe::Put32(front, plan.layout.checksumOffset, checksum.Value());
  const std::vector<uint8_t> zeroPiece(kZeroPiece, 0);
  // Empty pieces are not passed on, and zero runs go out from one shared buffer in pieces of at
  // most 64 KiB: 150,000 zeros make 65,536, 65,536 and 18,928.
  WalkSetImage(plan, front, [&](const uint8_t* d, size_t n) { if (n) sink(d, n); },
               [&](uint64_t n) {
                 while (n > 0) {
                   const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, kZeroPiece));
                   sink(zeroPiece.data(), piece);
                   n -= piece;
                 }
               });
}

std::vector<uint8_t> BuildSetImage(const Stub& stub, const std::vector<StagedRow>& rows,
                                   const std::vector<pe::ResourceEntry>& identity) {
  std::vector<uint8_t> image;
  // Throws as PlanSetImage does; otherwise the whole image, with its checksum set, is appended
  // piece by piece.
  EmitSetImage(PlanSetImage(stub, rows, identity),
               [&](const uint8_t* d, size_t n) { image.insert(image.end(), d, d + n); });
  return image;
}
