#include "image_proof.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "pe/byte_order.h"
#include "pe/image_writer.h"
#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "progress.h"

namespace {

// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType; entries start on
// 8-byte boundaries, and so does the table.
constexpr size_t kCertHeaderSize = 8;
constexpr size_t kCertAlignment = 8;
constexpr uint16_t kCertRevision2 = 0x0200;
constexpr uint16_t kCertTypePkcsSignedData = 0x0002;
constexpr size_t kDirectoryEntrySize = 8;

size_t AlignUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

uint32_t Load32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Load16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// "" when [offset, end) is a sequence of well-formed WIN_CERTIFICATE entries
// holding Authenticode signatures.
std::string CertificateTableFault(const std::vector<uint8_t>& b, size_t offset, size_t end) {
  if (offset % kCertAlignment != 0) return "the certificate table does not start on an 8-byte boundary";
  size_t at = offset;
  while (at < end) {
    if (end - at < kCertHeaderSize) return "the certificate table ends inside an entry's header";
    const size_t length = Load32(b, at);
    if (length < kCertHeaderSize || length > end - at) return "a certificate table entry's length leaves the table";
    if (Load16(b, at + 4) != kCertRevision2 || Load16(b, at + 6) != kCertTypePkcsSignedData)
      return "the certificate table holds an entry that is no Authenticode signature";
    at += std::min(AlignUp(length, kCertAlignment), end - at);
  }
  return "";
}

// Where file offset `at` lies, for a message.
std::string PlaceOf(const pe::PeImage& image, size_t at) {
  if (at < image.SizeOfHeaders()) return "the headers";
  for (const pe::Section& s : image.Sections())
    if (at >= s.rawOffset && at < static_cast<size_t>(s.rawOffset) + s.rawSize) return "section " + s.name;
  return "no section";
}

// The first byte where `a` and `b` differ among their first `n` bytes,
// leaving out the fields a signature sets (the checksum and the certificate
// table's directory entry); n when there is none.
size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n, const pe::PeImage& layout) {
  std::vector<std::pair<size_t, size_t>> skipped = {{layout.ChecksumOffset(), 4}};
  if (layout.DataDirectories().size() > pe::kDirectorySecurity)
    skipped.push_back({layout.DataDirectoryOffset() + pe::kDirectorySecurity * kDirectoryEntrySize, kDirectoryEntrySize});
  std::sort(skipped.begin(), skipped.end());
  size_t at = 0;
  for (const auto& [from, length] : skipped) {
    const size_t end = std::min(from, n);
    while (at < end && a[at] == b[at]) ++at;
    if (at < end) return at;
    at = std::max(at, std::min(from + length, n));
  }
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

}  // namespace

ImageProof ProveImage(const pe::PeImage& image, const std::vector<pe::ResourceEntry>& resources, const Stub& stub) {
  ImageProof proof;
  const std::vector<uint8_t>& exe = image.Bytes();
  try {
    const pe::DataDirectory table = image.Directory(pe::kDirectorySecurity);
    proof.isSigned = table.size != 0;
    size_t imageEnd = exe.size();
    if (proof.isSigned) {
      if (static_cast<uint64_t>(table.address) + table.size != exe.size()) {
        proof.text = "the certificate table does not end at the end of the file: something follows it";
        return proof;
      }
      const std::string fault = CertificateTableFault(exe, table.address, exe.size());
      if (!fault.empty()) {
        proof.text = fault;
        return proof;
      }
      imageEnd = table.address;
    }
    if (image.StoredChecksum() != image.ComputedChecksum()) {
      proof.text = "the PE checksum does not match the file (stored " + std::to_string(image.StoredChecksum()) +
                   ", computed " + std::to_string(image.ComputedChecksum()) + ")";
      return proof;
    }
    for (const pe::ResourceEntry& own : stub.resources) {
      bool found = false;
      for (const pe::ResourceEntry& r : resources)
        found = found || (r.type == own.type && r.name == own.name && r.language == own.language && r.data == own.data);
      if (!found) {
        proof.text = "the stub's own resource " + own.type.ToString() + "/" + own.name.ToString() + " is missing or changed";
        return proof;
      }
    }
    const std::vector<uint8_t> rebuilt = pe::ReplaceResources(stub.image, resources);
    if (rebuilt.size() > imageEnd) {
      proof.text = "the file is " + GroupedNumber(imageEnd) + " bytes long before any signature, shorter than the " +
                   GroupedNumber(rebuilt.size()) + " bytes the stub with its resources makes";
      return proof;
    }
    const size_t at = FirstDifference(exe.data(), rebuilt.data(), rebuilt.size(), image);
    if (at < rebuilt.size()) {
      proof.text = "byte " + GroupedNumber(at) + " (in " + PlaceOf(image, at) + ") is not what the stub " + stub.path +
                   " with the file's resources makes";
      return proof;
    }
    // Between the image and a certificate table only the padding a signer
    // adds to reach an 8-byte boundary, zeros.
    const size_t extra = imageEnd - rebuilt.size();
    bool zeros = true;
    for (size_t i = rebuilt.size(); i < imageEnd; ++i) zeros = zeros && exe[i] == 0;
    if (!proof.isSigned && extra) {
      proof.text = GroupedNumber(extra) + " byte(s) follow the image";
      return proof;
    }
    if (extra >= kCertAlignment || !zeros) {
      proof.text = GroupedNumber(extra) +
                   " byte(s) other than alignment padding lie between the image and its certificate table";
      return proof;
    }
  } catch (const pe::PeError& e) {
    proof.text = std::string("the stub cannot take the file's resources: ") + e.what();
    return proof;
  } catch (const std::invalid_argument& e) {
    proof.text = "the stub cannot take the file's resources: " + std::string(e.what());
    return proof;
  }
  proof.ok = true;
  proof.text = "the stub's code and data, the checksum right" +
               std::string(proof.isSigned ? ", one certificate table after the image" : ", nothing after the image");
  return proof;
}
