/*
 * Reads the DER of an Authenticode signature's PKCS#7 just far enough to find certificates, time
 * stamps and a few certificate fields. ReadElement decodes one tag-length header, and Children
 * splits a constructed element's contents into elements. Collect, FindOid and FindTyped descend
 * through these recursively, at most kMaxDepth levels, and treat anything that fails to parse as
 * having no children. IsCertificate recognises a certificate by its shape, and TbsFields hands out
 * its tbsCertificate fields by index; ReadCertificateFacts, LeafCertificates and SubjectText build
 * on that. No state is kept between calls: everything works on caller-owned bytes and returns
 * copies.
 */
#include "signature_certificates.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagBitString = 0x03;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagVersion = 0xA0;  // [0] EXPLICIT, the certificate's version
// Bit 5 of a tag marks a constructed element, whose contents are further elements; the walks
// descend only into these.
constexpr uint8_t kConstructed = 0x20;
// Nesting deeper than this is no signature of ours to read.
constexpr int kMaxDepth = 64;
// 1.2.840.113549.1.9.16.1.4 (id-ct-TSTInfo), 1.2.840.113549.1.9.6
// (countersignature), 1.3.6.1.4.1.311.3.3.1 (the RFC 3161 time stamp
// attribute), each as the contents of a DER OBJECT IDENTIFIER.
constexpr uint8_t kOidTstInfo[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x04};
constexpr uint8_t kOidCounterSignature[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x06};
constexpr uint8_t kOidRfc3161Attribute[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x03, 0x03, 0x01};
constexpr uint8_t kTagOid = 0x06;

// One DER element: tag, where its contents lie, where it ends.
struct Element {
  uint8_t tag = 0;
  size_t start = 0;  // of the element
  size_t body = 0;   // of its contents
  // One past the contents' last byte, so end - body is the contents' length.
  size_t end = 0;
};

// Reads the element at `at` within [at, limit); false when it is not DER.
bool ReadElement(const uint8_t* d, size_t at, size_t limit, Element& e) {
  // A tag and one length byte must fit; this also refuses at == limit.
  if (at + 2 > limit) return false;
  e.start = at;
  e.tag = d[at];
  if ((e.tag & 0x1F) == 0x1F) return false;  // long tags: none in what we read
  size_t pos = at + 1;
  size_t length = d[pos++];
  // A set high bit means the low seven bits count the big-endian length bytes that follow: 82 01
  // 00 gives 256. A count of 0 (indefinite length) or above 4 is refused.
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    if (count == 0 || count > 4 || pos + count > limit) return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | d[pos++];
  }
  // Written as a subtraction so a huge length cannot wrap pos + length; pos never exceeds limit
  // here, so limit - pos does not underflow.
  if (length > limit - pos) return false;
  e.body = pos;
  e.end = pos + length;
  return true;
}

// The elements of a constructed element's contents; empty when they do not
// parse as a whole.
std::vector<Element> Children(const uint8_t* d, const Element& parent) {
  std::vector<Element> out;
  // One bad child empties the whole result, so a malformed element looks childless and every walk
  // stops there.
  for (size_t at = parent.body; at < parent.end;) {
    Element e;
    if (!ReadElement(d, at, parent.end, e)) return {};
    out.push_back(e);
    at = e.end;
  }
  return out;
}

// Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version, serial
// INTEGER, ... }, signatureAlgorithm SEQUENCE, signature BIT STRING }.
bool IsCertificate(const uint8_t* d, const Element& e, const std::vector<Element>& parts) {
  if (e.tag != kTagSequence || parts.size() != 3) return false;
  if (parts[0].tag != kTagSequence || parts[1].tag != kTagSequence || parts[2].tag != kTagBitString) return false;
  const std::vector<Element> tbs = Children(d, parts[0]);
  // A shape test only: tbsCertificate needs at least six fields, starting with the explicit [0]
  // version and an INTEGER serial, so a certificate without the explicit version is not
  // recognised.
  return tbs.size() >= 6 && tbs[0].tag == kTagVersion && tbs[1].tag == kTagInteger;
}

void Collect(const uint8_t* d, const Element& e, int depth, std::vector<std::vector<uint8_t>>& out) {
  // Primitive elements and anything deeper than kMaxDepth are not searched.
  if (depth > kMaxDepth || !(e.tag & kConstructed)) return;
  const std::vector<Element> parts = Children(d, e);
  if (IsCertificate(d, e, parts)) {
    std::vector<uint8_t> cert(d + e.start, d + e.end);
    // A recognised certificate is copied whole, header included, and not searched inside; the
    // linear find keeps only the first copy of a certificate that appears in both the signature
    // and a time stamp.
    if (std::find(out.begin(), out.end(), cert) == out.end()) out.push_back(std::move(cert));
    return;
  }
  for (const Element& p : parts) Collect(d, p, depth + 1, out);
}

bool FindOid(const uint8_t* d, const Element& e, int depth, const uint8_t* oid, size_t oidSize) {
  // An OID is matched by its contents wherever it sits, whether as a content type, an attribute
  // type or elsewhere.
  if (e.tag == kTagOid) return e.end - e.body == oidSize && std::memcmp(d + e.body, oid, oidSize) == 0;
  if (depth > kMaxDepth || !(e.tag & kConstructed)) return false;
  for (const Element& p : Children(d, e))
    if (FindOid(d, p, depth + 1, oid, oidSize)) return true;
  return false;
}

// Each three bytes become four characters; a last group of two bytes gives three characters and
// one '=', and a last single byte gives two characters and "==".
std::string Base64(const std::vector<uint8_t>& b) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    const uint32_t n = static_cast<uint32_t>(b[i]) << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) |
                       (i + 2 < b.size() ? b[i + 2] : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < b.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < b.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// The top-level elements of `der` (a certificate table's entry may hold one
// PKCS#7 followed by padding).
std::vector<Element> TopLevel(const uint8_t* der, size_t size) {
  std::vector<Element> out;
  Element e;
  // Reading stops at the first bytes that do not parse, and what was read before them is still
  // returned. Padding that does parse yields primitive elements, which Collect and FindOid pass
  // over.
  for (size_t at = 0; at < size && ReadElement(der, at, size, e); at = e.end) out.push_back(e);
  return out;
}

constexpr uint8_t kTagUtcTime = 0x17;
constexpr uint8_t kTagGeneralizedTime = 0x18;
constexpr uint8_t kTagExtensions = 0xA3;  // [3] EXPLICIT
constexpr uint8_t kTagOctetString = 0x04;
// 2.5.29.37 extKeyUsage; 1.3.6.1.5.5.7.3.3 codeSigning; 2.5.29.37.0 any.
constexpr uint8_t kOidExtKeyUsage[] = {0x55, 0x1D, 0x25};
constexpr uint8_t kOidCodeSigning[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x03};
constexpr uint8_t kOidAnyUsage[] = {0x55, 0x1D, 0x25, 0x00};
// 1.3.6.1.5.5.7.3.8 timeStamping; 1.2.840.113549.1.9.5 signingTime.
constexpr uint8_t kOidTimeStamping[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x08};
constexpr uint8_t kOidSigningTime[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};

bool OidIs(const uint8_t* d, const Element& e, const uint8_t* oid, size_t size) {
  return e.tag == kTagOid && e.end - e.body == size && std::memcmp(d + e.body, oid, size) == 0;
}

// Days from 1970-01-01 to the given civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day ends a year; January and February belong to the
  // year before.
  y -= m <= 2;
  // An era is 400 years of 146097 days; subtracting 399 makes the division round down for negative
  // years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from March 1: March 1 gives 0, and February 1 gives 337.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 +
  // 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// UTCTime YYMMDDHHMMSSZ or GeneralizedTime YYYYMMDDHHMMSS[.fff]Z (the
// fraction, which time-stamping authorities may give, left out); false
// otherwise.
bool ReadTime(const uint8_t* d, const Element& e, int64_t& seconds) {
  std::string text(reinterpret_cast<const char*>(d + e.body), e.end - e.body);
  const size_t dot = text.find('.');
  // The fraction is cut before the length check, so YYYYMMDDHHMMSS.fffZ becomes the 15-character
  // YYYYMMDDHHMMSSZ and reads as whole seconds.
  if (e.tag == kTagGeneralizedTime && dot != std::string::npos && !text.empty() && text.back() == 'Z')
    text = text.substr(0, dot) + "Z";
  size_t yearDigits = e.tag == kTagUtcTime ? 2 : e.tag == kTagGeneralizedTime ? 4 : 0;
  // Only the form ending in Z is read: 13 characters for UTCTime and 15 for GeneralizedTime.
  // Offsets such as +0100 fail here.
  if (!yearDigits || text.size() != yearDigits + 11 || text.back() != 'Z') return false;
  // Every character but the final Z must be a digit, so each std::stoi below reads plain digits.
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  auto number = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
  int year = number(0, yearDigits);
  // Two-digit years 00–49 mean 20xx, and 50–99 mean 19xx.
  if (yearDigits == 2) year += year < 50 ? 2000 : 1900;
  const size_t p = yearDigits;
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(number(p, 2)), static_cast<unsigned>(number(p + 2, 2)));
  seconds = days * 86400 + number(p + 4, 2) * 3600 + number(p + 6, 2) * 60 + number(p + 8, 2);
  return true;
}

// tbsCertificate's fields: [0] version, serial, signature, issuer,
// validity, subject, ...
constexpr size_t kIssuer = 3, kValidity = 4, kSubject = 5;

std::vector<Element> TbsFields(const uint8_t* d, size_t size) {
  Element cert;
  // Empty unless the bytes start with something shaped like a certificate; callers check the size
  // against the index they need.
  if (!ReadElement(d, 0, size, cert)) return {};
  const std::vector<Element> parts = Children(d, cert);
  if (!IsCertificate(d, cert, parts)) return {};
  return Children(d, parts[0]);
}

}  // namespace

CertificateFacts ReadCertificateFacts(const std::vector<uint8_t>& certificate) {
  CertificateFacts facts;
  const uint8_t* d = certificate.data();
  const std::vector<Element> tbs = TbsFields(d, certificate.size());
  // Without a subject field the certificate counts as unreadable, and parsed stays false.
  if (tbs.size() <= kSubject) return facts;
  const std::vector<Element> validity = Children(d, tbs[kValidity]);
  // Both times must read, or the caller gets parsed false and zero times.
  if (validity.size() != 2 || !ReadTime(d, validity[0], facts.notBefore) || !ReadTime(d, validity[1], facts.notAfter))
    return facts;
  for (const Element& field : tbs) {
    // Every field is scanned for the [3] tag rather than one fixed index, since optional fields
    // may stand between subject and extensions.
    if (field.tag != kTagExtensions) continue;
    for (const Element& list : Children(d, field)) {
      // The [3] wrapper holds a SEQUENCE of extensions, each with its id, an optional critical
      // flag and its value; parts.back() is the value either way.
      for (const Element& extension : Children(d, list)) {
        const std::vector<Element> parts = Children(d, extension);
        if (parts.empty() || !OidIs(d, parts[0], kOidExtKeyUsage, sizeof kOidExtKeyUsage)) continue;
        facts.hasExtendedKeyUsage = true;
        const Element& value = parts.back();
        if (value.tag != kTagOctetString) continue;
        Element usages;
        // The OCTET STRING's contents are DER themselves: the SEQUENCE of usage OIDs.
        if (!ReadElement(d, value.body, value.end, usages)) continue;
        for (const Element& usage : Children(d, usages)) {
          facts.timeStamping = facts.timeStamping || OidIs(d, usage, kOidTimeStamping, sizeof kOidTimeStamping);
          // The any-usage OID counts as allowing code signing.
          facts.codeSigning = facts.codeSigning || OidIs(d, usage, kOidCodeSigning, sizeof kOidCodeSigning) ||
                              OidIs(d, usage, kOidAnyUsage, sizeof kOidAnyUsage);
        }
      }
    }
  }
  // Set once validity has been read; a certificate without extended key usage still parses, with
  // all three usage flags false.
  facts.parsed = true;
  return facts;
}

std::vector<std::vector<uint8_t>> LeafCertificates(const std::vector<std::vector<uint8_t>>& all) {
  std::vector<std::vector<uint8_t>> leaves;
  for (size_t i = 0; i < all.size(); ++i) {
    // A certificate is a leaf when its subject, compared as raw DER bytes, equals no other
    // certificate's issuer. Comparing a certificate with itself is skipped, so a lone self-issued
    // certificate is a leaf.
    const std::vector<Element> mine = TbsFields(all[i].data(), all[i].size());
    // An unreadable certificate is neither a leaf nor an issuer of others.
    if (mine.size() <= kSubject) continue;
    const std::vector<uint8_t> subject(all[i].begin() + static_cast<std::ptrdiff_t>(mine[kSubject].start),
                                       all[i].begin() + static_cast<std::ptrdiff_t>(mine[kSubject].end));
    bool issuesAnother = false;
    for (size_t j = 0; j < all.size() && !issuesAnother; ++j) {
      if (j == i) continue;
      const std::vector<Element> other = TbsFields(all[j].data(), all[j].size());
      if (other.size() <= kIssuer) continue;
      issuesAnother = std::vector<uint8_t>(all[j].begin() + static_cast<std::ptrdiff_t>(other[kIssuer].start),
                                           all[j].begin() + static_cast<std::ptrdiff_t>(other[kIssuer].end)) == subject;
    }
    if (!issuesAnother) leaves.push_back(all[i]);
  }
  return leaves;
}

std::vector<std::vector<uint8_t>> CertificatesIn(const uint8_t* der, size_t size) {
  std::vector<std::vector<uint8_t>> out;
  for (const Element& e : TopLevel(der, size)) Collect(der, e, 0, out);
  return out;
}

bool HoldsTimeStamp(const uint8_t* der, size_t size) {
  for (const Element& e : TopLevel(der, size)) {
    // Any occurrence of one of the three OIDs counts; nothing inside the token or countersignature
    // is checked.
    if (FindOid(der, e, 0, kOidTstInfo, sizeof kOidTstInfo) ||
        FindOid(der, e, 0, kOidCounterSignature, sizeof kOidCounterSignature) ||
        FindOid(der, e, 0, kOidRfc3161Attribute, sizeof kOidRfc3161Attribute))
      return true;
  }
  return false;
}

std::string CertificatesPem(const std::vector<std::vector<uint8_t>>& certificates) {
  std::string out;
  for (const auto& c : certificates) {
    const std::string text = Base64(c);
    out += "-----BEGIN CERTIFICATE-----\n";
    // The Base64 text is broken into lines of 64 characters, the last one shorter.
    for (size_t i = 0; i < text.size(); i += 64) out += text.substr(i, 64) + "\n";
    out += "-----END CERTIFICATE-----\n";
  }
  return out;
}

namespace {

// The first SEQUENCE within `e` whose first element is the object
// identifier `oid`: an attribute, or a content info, by its type.
bool FindTyped(const uint8_t* d, const Element& e, int depth, const uint8_t* oid, size_t size,
               std::vector<Element>& parts) {
  if (depth > kMaxDepth || !(e.tag & kConstructed)) return false;
  std::vector<Element> children = Children(d, e);
  // The first SEQUENCE with at least two elements whose first is the OID matches and is not
  // searched inside; otherwise the search goes depth first, so the first match in document order
  // wins.
  if (e.tag == kTagSequence && children.size() >= 2 && OidIs(d, children[0], oid, size)) {
    parts = std::move(children);
    return true;
  }
  for (const Element& c : children)
    if (FindTyped(d, c, depth + 1, oid, size, parts)) return true;
  return false;
}

// 2.5.4.3 CN, .6 C, .7 L, .8 ST, .10 O, .11 OU.
struct AttributeLabel {
  uint8_t last;
  const char* label;
};
// Keyed by the attribute OID's final arc; output order follows the certificate, not this array.
constexpr AttributeLabel kSubjectLabels[] = {{3, "CN"}, {11, "OU"}, {10, "O"}, {7, "L"}, {8, "ST"}, {6, "C"}};
// [0] EXPLICIT: a content info's content.
constexpr uint8_t kTagExplicitContent = 0xA0;
constexpr uint8_t kTagUtf8String = 0x0C, kTagPrintableString = 0x13, kTagT61String = 0x14, kTagIa5String = 0x16;

}  // namespace

std::string SubjectText(const std::vector<uint8_t>& certificate) {
  const uint8_t* d = certificate.data();
  const std::vector<Element> tbs = TbsFields(d, certificate.size());
  if (tbs.size() <= kSubject) return "";
  std::string out;
  for (const Element& rdn : Children(d, tbs[kSubject])) {
    for (const Element& attribute : Children(d, rdn)) {
      const std::vector<Element> parts = Children(d, attribute);
      // Only attributes that pair a three-byte OID under 2.5.4 with a UTF8String, PrintableString,
      // T61String or IA5String value are shown; others, and any arc missing from the table, are
      // skipped.
      if (parts.size() != 2 || parts[0].tag != kTagOid || parts[0].end - parts[0].body != 3) continue;
      const uint8_t* oid = d + parts[0].body;
      if (oid[0] != 0x55 || oid[1] != 0x04) continue;
      const Element& value = parts[1];
      if (value.tag != kTagUtf8String && value.tag != kTagPrintableString && value.tag != kTagT61String &&
          value.tag != kTagIa5String)
        continue;
      for (const AttributeLabel& l : kSubjectLabels) {
        if (l.last != oid[2]) continue;
        // The value bytes are appended unchanged, separated by ", ".
        out += (out.empty() ? "" : ", ") + std::string(l.label) + "=" +
               std::string(reinterpret_cast<const char*>(d + value.body), value.end - value.body);
      }
    }
  }
  return out;
}

bool TimeStampTime(const uint8_t* der, size_t size, int64_t& seconds) {
  for (const Element& top : TopLevel(der, size)) {
    std::vector<Element> parts;
    // ContentInfo { id-ct-TSTInfo, [0] { OCTET STRING { TSTInfo } } }, and
    // TSTInfo { version, policy, messageImprint, serialNumber, genTime, ... }.
    if (FindTyped(der, top, 0, kOidTstInfo, sizeof kOidTstInfo, parts) && parts[1].tag == kTagExplicitContent) {
      // parts[1] is the [0] wrapper; it must hold exactly one OCTET STRING whose contents parse as
      // the TSTInfo SEQUENCE, where genTime is the fifth field.
      const std::vector<Element> wrapped = Children(der, parts[1]);
      Element info;
      if (wrapped.size() == 1 && wrapped[0].tag == kTagOctetString &&
          ReadElement(der, wrapped[0].body, wrapped[0].end, info) && info.tag == kTagSequence) {
        const std::vector<Element> fields = Children(der, info);
        // A genTime that does not read falls through to the countersignature search in the same
        // top-level element.
        if (fields.size() >= 5 && ReadTime(der, fields[4], seconds)) return true;
      }
    }
    // A countersignature's signed attributes: signingTime { SET { time } }.
    std::vector<Element> counter;
    // counter[1] holds the countersignature attribute's values, and signingTime is searched for
    // anywhere below it. The RFC 3161 token is tried first in each top-level element.
    if (FindTyped(der, top, 0, kOidCounterSignature, sizeof kOidCounterSignature, counter) &&
        FindTyped(der, counter[1], 0, kOidSigningTime, sizeof kOidSigningTime, parts)) {
      // parts[1] is signingTime's SET of values, and it must hold exactly one readable time.
      const std::vector<Element> values = Children(der, parts[1]);
      if (values.size() == 1 && ReadTime(der, values[0], seconds)) return true;
    }
  }
  return false;
}
