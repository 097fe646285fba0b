#pragma once
// The executable of a set: the stub with the set's rows (and, when asked,
// an icon and a version resource) in a new resource section. The stub is the
// only template; its own resources (manifest, the failure report's strings)
// are carried over, and nothing else of its old resource section survives.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image_file.h"
#include "pe/image_writer.h"
#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "set_rows.h"
#include "pe/version_resource.h"

// A checked stub: the image and the resources it brings.
struct Stub {
  std::string path;
  pe::PeImage image;
  std::vector<pe::ResourceEntry> resources;
};

// Reads and checks the stub. Throws std::runtime_error that names the file
// and says why it is refused (not ours, cut short, damaged, unreadable).
Stub LoadStub(const std::string& path);

// Where the stub is looked for when --stub is not given: beside the program
// itself, then in the install tree (../share/hzl-bootstrap/ from the
// program's folder). The first that exists wins; throws std::runtime_error
// naming both places when neither does.
std::string LocateStub(const std::string& ownExecutable);
constexpr char kStubFileName[] = "bootstrap-stub.exe";
constexpr char kStubShareFolder[] = "../share/hzl-bootstrap";

// The optional identity of the set's executable: an icon group from an .ico
// file (iconPath "" for none) and a version resource (version nullptr for
// none). Built before anything is compressed, so a bad icon or field fails
// at once. Throws std::runtime_error naming what is wrong.
std::vector<pe::ResourceEntry> IdentityResources(const std::string& iconPath, const pe::VersionInfo* version);

// The staged bytes of one row, as they go into the resource: the folder's
// file or the compressed row's file, read from where they are in pieces as
// the image is written, never held whole.
struct StagedRow {
  const SetRow* row;
  const ByteSource* data;
};

// The set's image laid out: the stub's own resources, the rows and the
// identity resources, with where each one's bytes go. `data` points at the
// bytes (in the stub, the rows' files, the identity), which must outlive the
// plan; nothing is copied. Throws std::runtime_error when the stub cannot
// take the resources.
struct SetImagePlan {
  pe::ImageLayout layout;
  std::vector<const ByteSource*> data;  // in the layout's order
  std::vector<std::unique_ptr<MemoryBytes>> held;  // the views of the stub's and the identity's resources
  uint64_t FileSize() const { return layout.fileSize; }
};
SetImagePlan PlanSetImage(const Stub& stub, const std::vector<StagedRow>& rows,
                          const std::vector<pe::ResourceEntry>& identity);

// The finished, unsigned image, handed to `sink` piece by piece in file
// order (checksum included), so that it is written as it is made and never
// held whole.
void EmitSetImage(const SetImagePlan& plan, const std::function<void(const uint8_t*, size_t)>& sink);

// The same image in memory. Throws std::runtime_error when the stub cannot
// take the resources.
std::vector<uint8_t> BuildSetImage(const Stub& stub, const std::vector<StagedRow>& rows,
                                   const std::vector<pe::ResourceEntry>& identity);
