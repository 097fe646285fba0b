/*
 * Builds a SetListing from a set that has already been read, then renders that one listing in
 * three forms: a text table, tab-separated records and JSON. ListSet fills every field first: the
 * file's size and digest, one ListedRow per row in the order of set.rows, the stub proof, the
 * version, the recorded level, both checksums and the signature. The renderers only read the
 * listing, so all three always show the same facts. The signature's digest verdict comes from
 * SignatureFault, which is handed the file's label rather than the bytes in memory.
 */
#include "set_listing.h"

#include <cstdio>

#include "compressor/hzl_compressor.h"
#include "image_proof.h"
#include "pe/byte_order.h"
#include "set_level.h"
#include "progress.h"
#include "sha256.h"
#include "signature_certificates.h"
#include "signing.h"

namespace {

// VS_FIXEDFILEINFO begins with this signature, followed by the structure's
// version and the file and product versions, two 32-bit halves each.
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
// The WIN_CERTIFICATE header (a 32-bit length, a 16-bit revision and a 16-bit type) comes before
// the DER signature bytes in the security directory.
constexpr size_t kWinCertHeaderSize = 8;

std::string VersionText(uint32_t high, uint32_t low) {
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
         std::to_string(low & 0xFFFF);
}

// Leaves both versions empty when no version resource holds the signature; only the first
// signature found is used.
void ReadVersions(const std::vector<pe::ResourceEntry>& resources, SetListing& out) {
  for (const auto& e : resources) {
    if (e.type != pe::ResourceName::Id(pe::kResourceTypeVersion)) continue;
    const std::vector<uint8_t>& d = e.data;
    // Steps in 4-byte units. Twenty bytes are needed for the signature, the structure's version,
    // both file-version halves and the product version's high half; the low half is read only when
    // 24 bytes fit, and is 0 otherwise.
    for (size_t at = 0; at + 20 <= d.size(); at += 4) {
      if (pe::Le32(d.data() + at) != kFixedFileInfoSignature) continue;
      out.fileVersion = VersionText(pe::Le32(d.data() + at + 8), pe::Le32(d.data() + at + 12));
      out.productVersion =
          VersionText(pe::Le32(d.data() + at + 16), at + 24 <= d.size() ? pe::Le32(d.data() + at + 20) : 0);
      return;
    }
  }
}

// Seconds since 1970 as "2026-12-13T13:00:00Z" (the civil calendar from a
// day count, so no time zone or C library setting is involved).
std::string IsoTime(int64_t seconds) {
  // Rounds the division toward minus infinity, so seconds -1 gives day -1 and inDay 86399, that is
  // 1969-12-31T23:59:59Z.
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t inDay = seconds - days * 86400;
  // Counts days from a year-zero March 1 (719468 days before 1970-01-01) in 400-year eras of
  // 146097 days, with each year starting in March so a leap day falls last. Seconds 0 gives era 4,
  // doe 135080, yoe 369, doy 306, mp 10, day 1, month 1, year 1970.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // Years counted from March move January and February into the next civil year.
  const int64_t year = yoe + era * 400 + (month <= 2);
  char buf[128];  // room for any int64_t's fields, so no warning of truncation
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(inDay / 3600),
                static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60));
  return buf;
}

// The security directory's address is a file offset, not an RVA, so it indexes the file's bytes
// directly. Only the first certificate entry is read, past its 8-byte header.
void ReadSignature(const SetFile& set, const std::string& label, SetListing& out) {
  const pe::DataDirectory table = set.image.Directory(pe::kDirectorySecurity);
  const std::vector<uint8_t>& bytes = set.image.Bytes();
  // Any non-zero directory counts as signed, even when the entry lies outside the file; the signer
  // then stays empty and the text shows "(subject not readable)".
  out.isSigned = table.size != 0;
  if (!out.isSigned) return;
  if (table.size > kWinCertHeaderSize && table.address <= bytes.size() &&
      table.size <= bytes.size() - table.address) {
    const uint8_t* der = bytes.data() + table.address + kWinCertHeaderSize;
    const size_t size = table.size - kWinCertHeaderSize;
    const auto certificates = CertificatesIn(der, size);
    for (const auto& leaf : LeafCertificates(certificates)) {
      const CertificateFacts facts = ReadCertificateFacts(leaf);
      // A leaf marked for time stamping and not for code signing is taken as the authority; every
      // other leaf can be the signer. The first of each kind wins.
      if (facts.timeStamping && !facts.codeSigning) {
        if (out.timeStampAuthority.empty()) out.timeStampAuthority = SubjectText(leaf);
      } else if (out.signer.empty()) {
        out.signer = SubjectText(leaf);
      }
    }
    int64_t stamped = 0;
    // The time stays empty when no time stamp can be read, and every renderer then reports "no
    // time stamp".
    if (TimeStampTime(der, size, stamped)) out.timeStampTime = IsoTime(stamped);
  }
  // Runs even when the certificate entry was out of range; an empty fault means the digest
  // matches.
  out.digestText = SignatureFault(label, false);
  out.digestOk = out.digestText.empty();
}

// Used by the TSV row record; a row that is not compressed has no expanded size, so its field
// shows "-".
std::string SizeOrDash(const ListedRow& r) { return r.compressed ? std::to_string(r.expandedSize) : "-"; }

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// An empty value becomes JSON null, so an empty string and a missing value look the same in the
// output.
std::string JsonOrNull(const std::string& s) { return s.empty() ? "null" : JsonString(s); }

// A line of the text for its TSV field: tabs and line ends would split it.
std::string Field(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

// Reports the signer, the time stamp and the digest in that order, with a placeholder for each
// part that could not be read.
std::string SignatureLine(const SetListing& l) {
  if (!l.isSigned) return "none";
  std::string line = "signed by " + (l.signer.empty() ? std::string("(subject not readable)") : l.signer);
  line += l.timeStampTime.empty() ? "; no time stamp"
                                  : "; time-stamped " + l.timeStampTime + " by " +
                                        (l.timeStampAuthority.empty() ? std::string("(authority not readable)")
                                                                      : l.timeStampAuthority);
  line += l.digestOk ? "; digest ok" : "; digest MISMATCH: " + l.digestText;
  return line;
}

// recordedLevel -1 means the level record is unreadable, 0 means no record (the best level), and
// any other value is a quick build's level.
std::string LevelLine(const SetListing& l) {
  if (l.recordedLevel < 0) return "unreadable: the set's level record holds no level 1..9";
  if (l.recordedLevel == 0) return std::to_string(kBestLevel) + " (the best; a quick build would record its level)";
  return std::to_string(l.recordedLevel) + " (a quick build below the best level " + std::to_string(kBestLevel) +
         ": not for shipping)";
}

}  // namespace

// storedSize and sha256 cover the resource bytes as stored, which are still compressed for a
// compressed row. expandedSize copies the size that set_reader read from the "!HZL" head.
SetListing ListSet(const SetFile& set, const std::string& label, const Stub* stub, const std::string& stubWhy) {
  SetListing out;
  out.file = label;
  out.size = set.image.Bytes().size();
  out.sha256 = Sha256Hex(set.image.Bytes());
  for (const SetRowResource& r : set.rows) {
    ListedRow row;
    row.number = r.row->number;
    row.resource = r.row->resource;
    row.staged = r.row->staged;
    row.storedSize = r.entry->data.size();
    row.compressed = r.row->Compressed();
    row.expandedSize = r.declaredSize;
    row.sha256 = Sha256Hex(r.entry->data);
    out.rows.push_back(row);
  }
  if (stub) {
    // With a stub at hand the whole image is proved against it; without one the state is
    // "unchecked" and stubWhy stands as the explanation.
    const ImageProof proof = ProveWholeImage(set.image, *stub, label);
    out.stubState = proof.ok ? "ours" : "not-ours";
    out.stubText = proof.text + " (" + stub->path + ")";
  } else {
    out.stubState = "unchecked";
    out.stubText = stubWhy;
  }
  ReadVersions(set.resources, out);
  out.recordedLevel = RecordedLevel(set.resources);
  out.checksumStored = set.image.StoredChecksum();
  out.checksumComputed = set.image.ComputedChecksum();
  ReadSignature(set, label, out);
  return out;
}

// The column widths are minimums, so a longer name widens its own line.
std::string RenderListingText(const SetListing& l) {
  std::string out = l.file + ": " + GroupedNumber(l.size) + " bytes, sha256 " + l.sha256 + "\n";
  char line[256];
  std::snprintf(line, sizeof line, "%3s  %-8s %-24s %12s %12s  %s\n", "row", "resource", "staged name", "stored",
                "expanded", "sha256 of the stored bytes");
  out += line;
  for (const ListedRow& r : l.rows) {
    // The c_str() pointers of the GroupedNumber temporaries stay valid until the whole snprintf
    // call ends.
    std::snprintf(line, sizeof line, "%3d  %-8s %-24s %12s %12s  %s\n", r.number, r.resource.c_str(), r.staged.c_str(),
                  GroupedNumber(r.storedSize).c_str(), r.compressed ? GroupedNumber(r.expandedSize).c_str() : "-",
                  r.sha256.c_str());
    out += line;
  }
  out += "stub: " + l.stubState + ": " + l.stubText + "\n";
  out += "version: " + (l.fileVersion.empty() ? std::string("none")
                                              : "file " + l.fileVersion + ", product " + l.productVersion) + "\n";
  out += "level: " + LevelLine(l) + "\n";
  char sums[96];
  // Prints the checksums as eight hex digits here, while the TSV and JSON forms print them in
  // decimal.
  std::snprintf(sums, sizeof sums, "stored 0x%08X, computed 0x%08X", l.checksumStored, l.checksumComputed);
  out += std::string("checksum: ") + (l.checksumStored == l.checksumComputed ? "ok, " : "WRONG, ") + sums + "\n";
  out += "signature: " + SignatureLine(l) + "\n";
  return out;
}

// Each record opens with its kind (file, row, stub, version, level, checksum or signature). Free
// text goes through Field so that it stays within one field.
std::string RenderListingTsv(const SetListing& l) {
  std::string out = "file\t" + Field(l.file) + "\t" + std::to_string(l.size) + "\t" + l.sha256 + "\n";
  for (const ListedRow& r : l.rows)
    out += "row\t" + std::to_string(r.number) + "\t" + r.resource + "\t" + r.staged + "\t" + std::to_string(r.storedSize) +
           "\t" + SizeOrDash(r) + "\t" + r.sha256 + "\n";
  out += "stub\t" + l.stubState + "\t" + Field(l.stubText) + "\n";
  out += "version\t" + (l.fileVersion.empty() ? "-" : l.fileVersion) + "\t" +
         (l.productVersion.empty() ? "-" : l.productVersion) + "\n";
  // The level record has two fields: the level, or "-", and one of "unreadable", "best" or
  // "recorded".
  out += "level\t" + (l.recordedLevel < 0 ? std::string("-\tunreadable")
                                          : l.recordedLevel == 0 ? std::to_string(kBestLevel) + "\tbest"
                                                                 : std::to_string(l.recordedLevel) + "\trecorded") + "\n";
  out += std::string("checksum\t") + (l.checksumStored == l.checksumComputed ? "ok" : "wrong") + "\t" +
         std::to_string(l.checksumStored) + "\t" + std::to_string(l.checksumComputed) + "\n";
  // Unsigned files get one field, "none"; signed files get five: the digest verdict, the signer,
  // the time, the authority and the fault text.
  if (!l.isSigned) return out + "signature\tnone\n";
  return out + "signature\t" + (l.digestOk ? "ok" : "mismatch") + "\t" + Field(l.signer.empty() ? "-" : l.signer) +
         "\t" + (l.timeStampTime.empty() ? "-" : l.timeStampTime) + "\t" +
         Field(l.timeStampAuthority.empty() ? "-" : l.timeStampAuthority) + "\t" + Field(l.digestText) + "\n";
}

// "format": 1 marks the shape of the JSON. Every row object except the last is followed by a
// comma.
std::string RenderListingJson(const SetListing& l) {
  std::string out = "{\n  \"format\": 1,\n  \"file\": " + JsonString(l.file) + ",\n  \"size\": " +
                    std::to_string(l.size) + ",\n  \"sha256\": \"" + l.sha256 + "\",\n  \"rows\": [\n";
  for (size_t i = 0; i < l.rows.size(); ++i) {
    const ListedRow& r = l.rows[i];
    out += "    {\"row\": " + std::to_string(r.number) + ", \"resource\": " + JsonString(r.resource) +
           ", \"staged\": " + JsonString(r.staged) + ", \"stored_size\": " + std::to_string(r.storedSize) +
           ", \"expanded_size\": " + (r.compressed ? std::to_string(r.expandedSize) : "null") + ", \"sha256\": \"" +
           r.sha256 + "\"}" + (i + 1 < l.rows.size() ? "," : "") + "\n";
  }
  out += "  ],\n  \"stub\": {\"state\": \"" + l.stubState + "\", \"text\": " + JsonString(l.stubText) + "},\n";
  out += "  \"version\": {\"file\": " + JsonOrNull(l.fileVersion) + ", \"product\": " + JsonOrNull(l.productVersion) +
         "},\n";
  // No record (0) prints the best level with level_recorded false. An unreadable record prints
  // null with level_recorded true, because only 0 gives false.
  out += "  \"level\": " + (l.recordedLevel < 0 ? std::string("null")
                                            : std::to_string(l.recordedLevel == 0 ? kBestLevel : l.recordedLevel)) +
         ",\n  \"level_recorded\": " + (l.recordedLevel != 0 ? "true" : "false") + ",\n";
  out += std::string("  \"checksum\": {\"ok\": ") + (l.checksumStored == l.checksumComputed ? "true" : "false") +
         ", \"stored\": " + std::to_string(l.checksumStored) + ", \"computed\": " + std::to_string(l.checksumComputed) +
         "},\n";
  // An unsigned file has null in place of the signature object.
  if (!l.isSigned) return out + "  \"signature\": null\n}\n";
  out += "  \"signature\": {\"signer\": " + JsonOrNull(l.signer) + ", \"time_stamp_time\": " +
         JsonOrNull(l.timeStampTime) + ", \"time_stamp_authority\": " + JsonOrNull(l.timeStampAuthority) +
         ", \"digest_ok\": " + (l.digestOk ? "true" : "false") + ", \"digest_fault\": " + JsonOrNull(l.digestText) +
         "}\n}\n";
  return out;
}
