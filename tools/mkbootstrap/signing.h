#pragma once
// Authenticode signing of a finished installation set, and the checks that
// make a signing failure show up before any work is done.
//
// Two ways to sign:
//  - `--sign CERT.p12 --password-file FILE [--timestamp URL]`: osslsigncode
//    signs with SHA-256 and, with a URL, asks that RFC 3161 time-stamping
//    authority to countersign. osslsigncode must be on PATH (Debian packages
//    it; on Windows install a build of it or use the hook below).
//  - `--sign-command "CMD ARG ... {file}"`: the engineer's own signer (a
//    hardware token's tool, signtool on Windows, a script). The command is
//    split like a shell would split it (see sign_command.h) and `{file}`
//    replaced by the path of the file to sign in place.
//
// Every function throws std::runtime_error with a complete sentence that
// names the file and what to do about it.

#include <string>
#include <vector>

// What the command line asked for. Empty strings mean "not given".
struct SigningOptions {
  static constexpr int kDefaultTimeoutSeconds = 60;

  std::string certificate;    // --sign: a PKCS#12 file (.p12, .pfx)
  std::string passwordFile;   // --password-file: the password alone (a line end may follow)
  std::string timestampUrl;   // --timestamp: an RFC 3161 time-stamping authority
  std::string signCommand;    // --sign-command: "CMD ARG ... {file}"
  // --signing-time: seconds since 1970 for the signature's signing time, so
  // that two signings give the same bytes. Empty: $SOURCE_DATE_EPOCH when
  // set, else the time of signing. Ignored by the hook.
  std::string signingTime;
  // --timestamp-timeout: how long one signing run (osslsigncode with its
  // time-stamp request, or the hook) may take before it is stopped and the
  // set is given up. A time-stamping authority that accepts the connection
  // and never answers would otherwise hang the build.
  int timeoutSeconds = kDefaultTimeoutSeconds;

  // True when the set is to be signed in either way.
  bool Requested() const;
};

// Called before anything is compressed, so that a wrong password costs a
// second and not a whole build. Checks that the options go together
// (--sign with --password-file, --timestamp only with --sign, --sign or
// --sign-command but not both, {file} in the hook), that the certificate is
// a readable PKCS#12 file, that the password file is readable, that
// osslsigncode (or the hook's program) can be found, and, with --sign, that
// the password opens the certificate's key: osslsigncode signs a tiny image
// of our own, which takes a few milliseconds and no network.
// The signer's certificate, read from the probe's signature, must name code
// signing among its extended key usages and be valid now and at the signing
// time; one that expires within 30 days is returned as a warning.
// Does nothing when !options.Requested().
std::vector<std::string> CheckSigningInputs(const SigningOptions& options);

// Signs `file` in place: osslsigncode writes a signed copy beside it, which
// then replaces it, or the hook rewrites it. On any failure (the signer's
// exit status, its time limit, a file it left unchanged or without a
// certificate table) it throws and `file` must be taken as unusable: the
// caller deletes it instead of writing it as a signed set.
// Messages name `shown` (OUT) when given, else `file`.
void SignInPlace(const SigningOptions& options, const std::string& file, const std::string& shown = "");

// Proves the signature of `file` before the set is written: the certificate
// table is present, at the end of the file and well formed, and, where
// osslsigncode can be found, `osslsigncode verify` finds the signature's
// digest matching the file (the signer's own certificate is the trust root
// for a --sign certificate). With --timestamp the signature must carry the
// authority's countersignature.
void VerifySignature(const SigningOptions& options, const std::string& file, const std::string& shown = "");

// The proof of a signed file's signature for --verify and the build: "" when
// the certificate table is well formed, the PE checksum right, and
// `osslsigncode verify`, anchored at the signature's own certificates,
// exits 0 (the Authenticode digest is the file's, a time stamp's imprint is
// the signature's); else why not. With needTimeStamp the signature must
// carry a time stamp. Without osslsigncode on PATH nothing is proved: that
// is a fault too.
std::string SignatureFault(const std::string& file, bool needTimeStamp);
