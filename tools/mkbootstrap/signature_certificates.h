#pragma once
// The certificates an Authenticode signature carries (the signer's, its
// chain, the time-stamping authority's), taken from the PKCS#7 structures
// of a certificate table. `osslsigncode verify` is given them as its trust
// anchors: whether Windows trusts the signer is the user's Windows' to judge,
// but the signature's digest and the time stamp's imprint must verify, and
// osslsigncode's exit status says so only once the chain is anchored.

#include <cstdint>
#include <string>
#include <vector>

// The DER certificates found anywhere in `der` (a PKCS#7 SignedData and the
// signatures and time stamps nested in its attributes), in order, each once.
std::vector<std::vector<uint8_t>> CertificatesIn(const uint8_t* der, size_t size);

// True when `der` holds an RFC 3161 time stamp token or a PKCS#9
// countersignature (by their object identifiers).
bool HoldsTimeStamp(const uint8_t* der, size_t size);

// PEM text of the certificates, for -CAfile.
std::string CertificatesPem(const std::vector<std::vector<uint8_t>>& certificates);

// What the signing checks read from a certificate.
struct CertificateFacts {
  bool parsed = false;
  int64_t notBefore = 0;  // seconds since 1970
  int64_t notAfter = 0;
  bool hasExtendedKeyUsage = false;
  bool codeSigning = false;  // its extended key usage allows code signing
  bool timeStamping = false;  // its extended key usage names time stamping: an authority's
};

// The validity and extended key usage of one DER certificate.
CertificateFacts ReadCertificateFacts(const std::vector<uint8_t>& certificate);

// The certificates of `all` that issue none of the others: the signers.
std::vector<std::vector<uint8_t>> LeafCertificates(const std::vector<std::vector<uint8_t>>& all);

// The certificate's subject as "CN=..., O=..., C=..." (the attributes people
// read, in the certificate's order); "" when it cannot be read.
std::string SubjectText(const std::vector<uint8_t>& certificate);

// The time a signature's time stamp gives: an RFC 3161 token's genTime, or a
// countersignature's signingTime. False when `der` holds neither readably.
bool TimeStampTime(const uint8_t* der, size_t size, int64_t& seconds);
