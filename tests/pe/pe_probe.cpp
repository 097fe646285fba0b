// The PE library on real files, for the Python tests that read its results
// with an independent reader (python3-pefile):
//   pe_probe checksum FILE            the header checksum the bytes give (hex)
//   pe_probe inspect FILE             what kind of program FILE is
//   pe_probe check-stub FILE          "ok", or why FILE is not a usable stub (exit 1)
//   pe_probe build STUB OUT [--file NAME PATH]... [--icon ICO]
//                [--version FILEVER PRODVER COMPANY PRODUCT DESCRIPTION COPYRIGHT]
//                                     the stub's resources plus these, written to OUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "pe/icon_resource.h"
#include "pe/image_writer.h"
#include "pe/pe_image.h"
#include "pe/program_kind.h"
#include "pe/resource_tree.h"
#include "pe/version_resource.h"
#include "tools/mkbootstrap/stub_recognition.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

int Build(int argc, char** argv) {
  if (argc < 4) throw std::runtime_error("build STUB OUT ...");
  const pe::PeImage stub(ReadFile(argv[2]));
  std::vector<pe::ResourceEntry> entries = CheckBootstrapStub(stub);
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--file" && i + 2 < argc) {
      pe::ResourceEntry e;
      e.type = pe::ResourceName::Named(kPayloadResourceType);
      e.name = pe::ResourceName::Named(argv[i + 1]);
      e.data = ReadFile(argv[i + 2]);
      entries.push_back(std::move(e));
      i += 2;
    } else if (option == "--icon" && i + 1 < argc) {
      for (auto& e : pe::BuildIconResources(ReadFile(argv[++i]))) entries.push_back(std::move(e));
    } else if (option == "--version" && i + 6 < argc) {
      pe::VersionInfo info;
      info.fileVersion = pe::ParseVersionNumber(argv[i + 1]);
      info.productVersion = pe::ParseVersionNumber(argv[i + 2]);
      info.companyName = argv[i + 3];
      info.productName = argv[i + 4];
      info.fileDescription = argv[i + 5];
      info.legalCopyright = argv[i + 6];
      entries.push_back(pe::BuildVersionResource(info));
      i += 6;
    } else {
      throw std::runtime_error("unknown or incomplete option " + option);
    }
  }
  WriteFile(argv[3], pe::ReplaceResources(stub, entries));
  return 0;
}

int Run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "checksum" && argc == 3) {
    const std::vector<uint8_t> bytes = ReadFile(argv[2]);
    const pe::PeImage image(bytes);
    std::printf("0x%08X\n", static_cast<unsigned>(image.ComputedChecksum()));
    return 0;
  }
  if (command == "inspect" && argc == 3) {
    std::printf("%s\n", pe::InspectProgram(ReadFile(argv[2])).description.c_str());
    return 0;
  }
  if (command == "check-stub" && argc == 3) {
    CheckBootstrapStub(pe::PeImage(ReadFile(argv[2])));
    std::printf("ok\n");
    return 0;
  }
  if (command == "build") return Build(argc, argv);
  std::fprintf(stderr, "usage: pe_probe checksum|inspect|check-stub FILE, or build STUB OUT [options]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
}
