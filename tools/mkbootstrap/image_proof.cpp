/*
 * Proves an executable is the stub plus its own resources. It rebuilds the image and compares it
 * with the file, read in pieces. ProveImage checks, in order: the certificate table (it must end
 * the file and hold only Authenticode entries), the PE checksum over the whole file, the stub's
 * own resources, then the rebuilt front, the zero gaps and each resource's data, and last the
 * bytes before the table. The first fault sets text and returns with ok false; PeError and
 * invalid_argument become fault text. ProveWholeImage runs the same proof over bytes in memory.
 */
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


// "" when [offset, end) is a sequence of well-formed WIN_CERTIFICATE entries
// holding Authenticode signatures.
std::string CertificateTableFault(const std::vector<uint8_t>& b, size_t offset, size_t end) {
  // A zero length cannot loop forever, since lengths under the header size are rejected. Each step
  // rounds the length up to 8 but is clamped to the table's end: a 1,234-byte entry advances
  // 1,240.
  if (offset % kCertAlignment != 0) return "the certificate table does not start on an 8-byte boundary";
  size_t at = offset;
  while (at < end) {
    if (end - at < kCertHeaderSize) return "the certificate table ends inside an entry's header";
    const size_t length = pe::Le32(b.data() + at);
    if (length < kCertHeaderSize || length > end - at) return "a certificate table entry's length leaves the table";
    if (pe::Le16(b.data() + at + 4) != kCertRevision2 || pe::Le16(b.data() + at + 6) != kCertTypePkcsSignedData)
      return "the certificate table holds an entry that is no Authenticode signature";
    at += std::min(pe::AlignUpSize(length, kCertAlignment), end - at);
  }
  return "";
}

// Where file offset `at` lies, for a message.
std::string PlaceOf(const pe::PeImage& image, size_t at) {
  // Headers are [0, SizeOfHeaders); sections are matched by their raw file range.
  if (at < image.SizeOfHeaders()) return "the headers";
  for (const pe::Section& s : image.Sections())
    if (at >= s.rawOffset && at < static_cast<size_t>(s.rawOffset) + s.rawSize) return "section " + s.name;
  return "no section";
}

// The first byte where `a` and `b` differ among their first `n` bytes,
// leaving out the fields a signature sets (the checksum and the certificate
// table's directory entry); n when there is none.
size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n, const pe::PeImage& layout) {
  // Skips the checksum's 4 bytes, and the security directory entry when the image has that many
  // directories. The ranges are sorted so the scan meets them in file order. With the checksum at
  // 216, bytes 0 to 215 are compared, 216 to 219 are jumped, and the scan goes on at 220.
  std::vector<std::pair<size_t, size_t>> skipped = {{layout.ChecksumOffset(), 4}};
  if (layout.DataDirectories().size() > pe::kDirectorySecurity)
    skipped.push_back({layout.DataDirectoryOffset() + pe::kDirectorySecurity * kDirectoryEntrySize, kDirectoryEntrySize});
  std::sort(skipped.begin(), skipped.end());
  size_t at = 0;
  for (const auto& [from, length] : skipped) {
    const size_t end = std::min(from, n);
    while (at < end && a[at] == b[at]) ++at;
    if (at < end) return at;
    // The max keeps the scan from moving back when skipped ranges overlap.
    at = std::max(at, std::min(from + length, n));
  }
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

}  // namespace

namespace {

// The first of [at, at + n) whose byte in `file` is not zero; at + n when
// there is none.
uint64_t FirstNonZero(const ByteSource& file, uint64_t at, uint64_t n) {
  // found stays at + n, meaning "none", until set; after that, later pieces are skipped. `where`
  // is the offset of the current piece's first byte.
  uint64_t found = at + n;
  uint64_t where = at;
  ForEachPiece(file, at, n, [&](const uint8_t* piece, size_t length) {
    if (found != at + n) return;
    const uint8_t* nonZero = std::find_if(piece, piece + length, [](uint8_t b) { return b != 0; });
    if (nonZero != piece + length) found = where + static_cast<uint64_t>(nonZero - piece);
    where += length;
  });
  return found;
}

}  // namespace

ImageProof ProveImage(const SetImage& set, const ByteSource& file, const Stub& stub) {
  ImageProof proof;
  const pe::PeImage& image = set.head;
  const uint64_t fileSize = file.Size();
  try {
    const pe::DataDirectory table = image.Directory(pe::kDirectorySecurity);
    // A zero-size security directory means unsigned, and then the image runs to the file's end.
    proof.isSigned = table.size != 0;
    uint64_t imageEnd = fileSize;
    if (proof.isSigned) {
      if (static_cast<uint64_t>(table.address) + table.size != fileSize) {
        proof.text = "the certificate table does not end at the end of the file: something follows it";
        return proof;
      }
      const std::vector<uint8_t> entries = file.ReadAt(table.address, table.size);
      // The alignment test uses the table's file address. CertificateTableFault is given offset 0,
      // since `entries` starts at that address.
      const std::string fault = table.address % kCertAlignment != 0
                                    ? "the certificate table does not start on an 8-byte boundary"
                                    : CertificateTableFault(entries, 0, entries.size());
      if (!fault.empty()) {
        proof.text = fault;
        return proof;
      }
      imageEnd = table.address;
    }
    // Summed over the whole file, certificate table included; the checksum field's offset is
    // passed because the PE checksum leaves that field out.
    pe::PeChecksum checksum(image.ChecksumOffset());
    ForEachPiece(file, 0, fileSize, [&](const uint8_t* piece, size_t n) { checksum.Add(piece, n); });
    if (image.StoredChecksum() != checksum.Value()) {
      proof.text = "the PE checksum does not match the file (stored " + std::to_string(image.StoredChecksum()) +
                   ", computed " + std::to_string(checksum.Value()) + ")";
      return proof;
    }
    // Each of the stub's resources must appear with the same type, name, language, size and bytes.
    // The || short-circuit reads data only for a matching shape, and stops reading after a match.
    for (const pe::ResourceEntry& own : stub.resources) {
      bool found = false;
      for (const pe::ResourceLocation& r : set.resources)
        found = found || (r.shape.type == own.type && r.shape.name == own.name && r.shape.language == own.language &&
                          r.shape.size == own.data.size() &&
                          file.ReadAt(r.fileOffset, own.data.size()) == own.data);
      if (!found) {
        proof.text = "the stub's own resource " + own.type.ToString() + "/" + own.name.ToString() + " is missing or changed";
        return proof;
      }
    }
    // The image the stub with the file's resources makes, compared with the
    // file piece by piece: its front (headers, sections, the resource
    // directory), each resource's data where the writer puts it (the bytes
    // found in the file at its own data entry), zeros between.
    std::vector<pe::ResourceShape> shapes;
    for (const pe::ResourceLocation& r : set.resources) shapes.push_back(r.shape);
    const pe::ImageLayout rebuilt = pe::LayOutImage(stub.image, shapes);
    if (rebuilt.fileSize > imageEnd) {
      proof.text = "the file is " + GroupedNumber(imageEnd) + " bytes long before any signature, shorter than the " +
                   GroupedNumber(rebuilt.fileSize) + " bytes the stub with its resources makes";
      return proof;
    }
    // at equal to rebuilt.fileSize means no difference yet. Each stage lowers it at the first
    // difference, and the walk runs only while it is unset.
    uint64_t at = rebuilt.fileSize;
    {
      const std::vector<uint8_t> front = file.ReadAt(0, rebuilt.front.size());
      const size_t d = FirstDifference(front.data(), rebuilt.front.data(), front.size(), image);
      if (d < front.size()) at = d;
    }
    std::vector<size_t> order(shapes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Resources are visited by their rebuilt data offset, so the gaps between them are walked in
    // file order. `next` is the end of the previous stretch.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rebuilt.dataAt[a] < rebuilt.dataAt[b]; });
    uint64_t next = rebuilt.front.size();
    for (size_t k = 0; k <= order.size() && at == rebuilt.fileSize; ++k) {
      // Each gap before a resource, and the last one up to the rebuilt file size, must be zeros.
      // The rebuilt image puts a resource's data at gapEnd. If the file's entry points elsewhere,
      // say 0x6000 against 0x5000, the bytes at gapEnd must equal those the entry points to.
      const uint64_t gapEnd = k < order.size() ? rebuilt.dataAt[order[k]] : rebuilt.fileSize;
      const uint64_t nonZero = FirstNonZero(file, next, gapEnd - next);
      if (nonZero < gapEnd) {
        at = nonZero;
        break;
      }
      if (k == order.size()) break;
      const pe::ResourceLocation& r = set.resources[order[k]];
      if (r.fileOffset != gapEnd) {
        const uint64_t d = FirstDifference(file, gapEnd, file, r.fileOffset, r.shape.size);
        if (d < r.shape.size) at = gapEnd + d;
      }
      next = gapEnd + r.shape.size;
    }
    if (at < rebuilt.fileSize) {
      proof.text = "byte " + GroupedNumber(at) + " (in " + PlaceOf(image, static_cast<size_t>(at)) + ") is not what the stub " +
                   stub.path + " with the file's resources makes";
      return proof;
    }
    // Between the image and a certificate table only the padding a signer
    // adds to reach an 8-byte boundary, zeros.
    const uint64_t extra = imageEnd - rebuilt.fileSize;
    const bool zeros = FirstNonZero(file, rebuilt.fileSize, extra) == imageEnd;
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

ImageProof ProveWholeImage(const pe::PeImage& image, const Stub& stub, const std::string& label) {
  // MemoryBytes keeps a reference to image.Bytes(), which the caller's image keeps alive for the
  // call.
  const MemoryBytes bytes(image.Bytes());
  return ProveImage(ReadSetImage(bytes, label), bytes, stub);
}
