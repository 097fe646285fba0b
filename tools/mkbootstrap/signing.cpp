// Signing through osslsigncode or the engineer's own command, with every
// way it can go wrong turned into a message before the set is written.
#include "signing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/work_file/interrupt_cleanup.h"
#include "image_file.h"
#include "pe/byte_order.h"
#include "pe/pe_image.h"
#include "sign_command.h"
#include "signature_certificates.h"
#include "system_signature_check.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSigner = "osslsigncode";
constexpr const char* kDigest = "sha256";
// The password check signs a tiny image offline: a few milliseconds; the
// limit only guards against a signer that hangs for reasons of its own.
constexpr std::chrono::seconds kPasswordCheckLimit{10};
// osslsigncode verify reads nothing from the network with -ignore-cdp, but
// a damaged file must not hang the build either.
constexpr std::chrono::seconds kVerifyLimit{60};
// A PKCS#12 file is a DER SEQUENCE whose first element is the INTEGER 3.
constexpr uint8_t kDerSequence = 0x30;
constexpr uint8_t kPkcs12Version[] = {0x02, 0x01, 0x03};
// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType.
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;
constexpr size_t kWinCertHeaderSize = 8;
// A certificate that ends sooner than this is told about.
constexpr int64_t kSecondsPerDay = 24 * 3600;
// Where systems keep their trusted roots as one PEM file (Debian and its
// kin; Fedora and its kin), the first found is used.
constexpr const char* kSystemRootBundles[] = {"/etc/ssl/certs/ca-certificates.crt",
                                              "/etc/pki/tls/certs/ca-bundle.crt"};
constexpr int64_t kExpiryWarningSeconds = 30 * kSecondsPerDay;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Reads a whole file the options name, or says what is wrong with it.
std::vector<uint8_t> ReadInput(const std::string& what, const std::string& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status)) throw std::runtime_error("the " + what + " " + Quoted(path) + " does not exist");
  if (!fs::is_regular_file(status)) throw std::runtime_error("the " + what + " " + Quoted(path) + " is not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    throw std::runtime_error("cannot read the " + what + " " + Quoted(path) + ": " + std::strerror(errno));
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read the " + what + " " + Quoted(path));
  return bytes;
}

// Length of a DER header's length field at bytes[1..], 0 when it is none.
size_t DerLengthFieldSize(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 2) return 0;
  if (bytes[1] < 0x80) return 1;
  const size_t count = bytes[1] & 0x7F;
  return count >= 1 && count <= 4 ? 1 + count : 0;
}

void CheckPkcs12(const std::string& path) {
  const auto bytes = ReadInput("certificate", path);
  const std::string head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), 11)));
  if (head.rfind("-----BEGIN", 0) == 0) {
    throw std::runtime_error("the certificate " + Quoted(path) +
                             " is a PEM file; --sign needs the certificate and its key in one PKCS#12 "
                             "file (openssl pkcs12 -export -inkey KEY.pem -in CERT.pem -out CERT.p12)");
  }
  const size_t lengthField = DerLengthFieldSize(bytes);
  const size_t version = 1 + lengthField;
  if (bytes.empty() || bytes[0] != kDerSequence || lengthField == 0 ||
      bytes.size() < version + sizeof kPkcs12Version ||
      std::memcmp(&bytes[version], kPkcs12Version, sizeof kPkcs12Version) != 0) {
    throw std::runtime_error("the certificate " + Quoted(path) +
                             " is not a PKCS#12 file (.p12, .pfx): --sign needs the certificate with its key");
  }
}

// The signing time osslsigncode is given: --signing-time, else
// $SOURCE_DATE_EPOCH, else none (the time of signing).
std::string SigningTime(const SigningOptions& options) {
  std::string time = options.signingTime;
  std::string from = "--signing-time";
  if (time.empty()) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch) return {};
    time = epoch;
    from = "SOURCE_DATE_EPOCH";
  }
  if (time.size() > 12 || time.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error(from + " must be seconds since 1970 (digits only), not \"" + time + "\"");
  }
  return time;
}

std::chrono::milliseconds Limit(const SigningOptions& options) {
  return std::chrono::seconds(options.timeoutSeconds);
}

// A folder of our own under the system's temporary folder, removed with
// everything in it. An interrupt removes it too: the files named by File()
// and then the folder are registered with the interrupt clean-up from the
// moment the folder exists (its lists, which only an extraction uses
// besides; one folder at a time).
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
      const fs::path candidate = base / ("mkbootstrap-sign-" + std::to_string(random()));
      std::error_code error;
      InterruptsHeld held;
      if (fs::create_directory(candidate, error)) {
        path_ = candidate;
        Register();
        return;
      }
    }
    throw std::runtime_error("cannot make a temporary folder in " + Quoted(base.string()));
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    InterruptsHeld held;
    fs::remove_all(path_, ignored);
    SetInterruptCleanupEntries({}, {});
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  // Registered before it is made, so no interrupt falls between.
  std::string File(const char* name) {
    files_.push_back((path_ / name).u8string());
    Register();
    return (path_ / name).string();
  }

 private:
  void Register() const { SetInterruptCleanupEntries(files_, {path_.u8string()}); }

  fs::path path_;
  std::vector<std::string> files_;  // as the interrupt clean-up takes them
};

// A file that is removed when it goes out of scope unless it was kept.
class RemovedUnlessKept {
 public:
  explicit RemovedUnlessKept(std::string path) : path_(std::move(path)) {}
  ~RemovedUnlessKept() {
    if (!kept_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  RemovedUnlessKept(const RemovedUnlessKept&) = delete;
  RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// The smallest image osslsigncode signs: DOS header, PE header, a PE32
// optional header with sixteen empty directories, no sections. Signing it
// proves the certificate, key and password without touching the set.
std::vector<uint8_t> TinyImage() {
  std::vector<uint8_t> image(512, 0);
  auto put16 = [&](size_t at, uint16_t value) {
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  auto put32 = [&](size_t at, uint32_t value) {
    put16(at, static_cast<uint16_t>(value));
    put16(at + 2, static_cast<uint16_t>(value >> 16));
  };
  constexpr size_t kPe = 0x40, kOptional = kPe + 24;
  image[0] = 'M';
  image[1] = 'Z';
  put32(0x3C, kPe);
  image[kPe] = 'P';
  image[kPe + 1] = 'E';
  put16(kPe + 4, pe::kMachineI386);
  put16(kPe + 20, 0xE0);                                   // SizeOfOptionalHeader
  put16(kPe + 22, pe::kFileExecutableImage | 0x0100);      // 32-bit machine
  put16(kOptional, pe::kMagicPe32);
  put32(kOptional + 28, 0x400000);                         // ImageBase
  put32(kOptional + 32, 0x1000);                           // SectionAlignment
  put32(kOptional + 36, 0x200);                            // FileAlignment
  put16(kOptional + 40, 4);                                // OS version
  put16(kOptional + 48, 4);                                // subsystem version
  put32(kOptional + 56, 0x1000);                           // SizeOfImage
  put32(kOptional + 60, 0x200);                            // SizeOfHeaders
  put16(kOptional + 68, pe::kSubsystemWindowsGui);
  put32(kOptional + 92, 16);                               // NumberOfRvaAndSizes
  return image;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + Quoted(path));
}

std::vector<std::string> SignArguments(const SigningOptions& options, const std::string& signingTime,
                                       const std::string& in, const std::string& out, bool timestamp) {
  std::vector<std::string> args = {kSigner, "sign", "-pkcs12", options.certificate, "-readpass",
                                   options.passwordFile, "-h", kDigest};
  if (!signingTime.empty()) args.insert(args.end(), {"-time", signingTime});
  if (timestamp && !options.timestampUrl.empty()) args.insert(args.end(), {"-ts", options.timestampUrl});
  args.insert(args.end(), {"-in", in, "-out", out});
  return args;
}

bool SaysWrongPassword(const std::string& output) {
  return output.find("Wrong password") != std::string::npos ||
         output.find("mac verify failure") != std::string::npos ||
         output.find("bad decrypt") != std::string::npos;
}

std::string DateText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  const std::tm* tm = std::gmtime(&t);
  char buf[32];
  if (!tm || !std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", tm)) return std::to_string(seconds);
  return buf;
}

// The signer's certificate, as the probe's signature carries it, must make
// a signature Windows accepts: code signing among its uses, valid now and
// at the signing time. Returns the warnings (it expires soon).
std::vector<std::string> CheckCertificateUse(const SigningOptions& options, const std::vector<uint8_t>& probe) {
  const pe::DataDirectory table = pe::PeImage(probe).Directory(pe::kDirectorySecurity);
  if (table.size <= kWinCertHeaderSize || static_cast<uint64_t>(table.address) + table.size > probe.size())
    throw std::runtime_error("osslsigncode signed the probe without a certificate table");
  const auto leaves = LeafCertificates(
      CertificatesIn(probe.data() + table.address + kWinCertHeaderSize, table.size - kWinCertHeaderSize));
  if (leaves.empty()) throw std::runtime_error("the signature made with " + Quoted(options.certificate) + " carries no certificate");
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const std::string when = SigningTime(options);
  const int64_t signingTime = when.empty() ? now : std::stoll(when);
  std::vector<std::string> warnings;
  for (const auto& leaf : leaves) {
    const CertificateFacts facts = ReadCertificateFacts(leaf);
    const std::string name = "the certificate " + Quoted(options.certificate);
    if (!facts.parsed) throw std::runtime_error("cannot read the validity of " + name);
    if (!facts.codeSigning)
      throw std::runtime_error(name + (facts.hasExtendedKeyUsage ? " does not name code signing among its uses"
                                                                 : " names no uses, code signing among them") +
                               " (extended key usage codeSigning); Windows would not accept its signature");
    for (const int64_t at : {now, signingTime}) {
      const std::string moment = at == now ? "now" : "at the signing time " + DateText(at);
      if (facts.notAfter < at) throw std::runtime_error(name + " expired on " + DateText(facts.notAfter) + ", before " + moment);
    }
    for (const int64_t at : {now, signingTime}) {
      if (facts.notBefore > at)
        throw std::runtime_error(name + " is not valid before " + DateText(facts.notBefore) + ", after " +
                                 (at == now ? std::string("now") : "the signing time " + DateText(at)));
    }
    if (facts.notAfter - now < kExpiryWarningSeconds)
      warnings.push_back(name + " expires on " + DateText(facts.notAfter) + ", in less than 30 days");
  }
  return warnings;
}

// Offline: the password opens the key, and the key and certificate sign.
std::vector<std::string> CheckPassword(const SigningOptions& options) {
  TemporaryFolder folder;
  const std::string in = folder.File("probe.exe");
  const std::string out = folder.File("probe-signed.exe");
  WriteFile(in, TinyImage());
  const ChildResult result = RunChildProcess(SignArguments(options, "0", in, out, false), kPasswordCheckLimit);
  if (result.Succeeded()) return CheckCertificateUse(options, ReadInput("signed probe", out));
  if (SaysWrongPassword(result.output)) {
    throw std::runtime_error("the password in " + Quoted(options.passwordFile) + " does not open the certificate " +
                             Quoted(options.certificate) + " (wrong password?)");
  }
  throw std::runtime_error("osslsigncode cannot sign with the certificate " + Quoted(options.certificate) + " (" +
                           result.Describe() + "):\n" + Trimmed(result.output));
}

std::string LimitText(const SigningOptions& options);

// The time-stamping authority answers, and with a time stamp that verifies
// against the signature it is asked for: the probe is signed again with a
// time stamp, found out in seconds instead of after the whole compression.
void CheckTimeStampAuthority(const SigningOptions& options) {
  TemporaryFolder folder;
  const std::string in = folder.File("probe.exe");
  const std::string out = folder.File("probe-stamped.exe");
  WriteFile(in, TinyImage());
  const ChildResult result =
      RunChildProcess(SignArguments(options, SigningTime(options), in, out, true), Limit(options));
  if (result.end == ChildResult::End::kTimedOut)
    throw std::runtime_error("the time-stamping authority " + options.timestampUrl + " did not answer within " +
                             LimitText(options) + "; nothing compressed, nothing written");
  if (!result.Succeeded())
    throw std::runtime_error("time-stamping at " + options.timestampUrl + " failed (osslsigncode: " +
                             result.Describe() + "); nothing compressed, nothing written:\n" + Trimmed(result.output));
  const std::string fault = SignatureFault(out, true);
  if (!fault.empty())
    throw std::runtime_error("the time-stamping authority " + options.timestampUrl +
                             " answers with a time stamp that does not verify: " + fault);
}

// osslsigncode takes the whole file as the password, less the line end at
// its end: a second line would make a right password look wrong.
void CheckPasswordFile(const std::string& path) {
  const auto bytes = ReadInput("password file", path);
  size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r')) --end;
  for (size_t i = 0; i < end; ++i) {
    if (bytes[i] == '\n' || bytes[i] == '\r') {
      throw std::runtime_error("the password file " + Quoted(path) +
                               " holds more than one line; it must hold the password alone");
    }
  }
}

void CheckOsslsigncode() {
  if (!FindProgram(kSigner).empty()) return;
  throw std::runtime_error(
      "--sign needs osslsigncode, which is not on PATH (Debian: apt-get install osslsigncode; on "
      "Windows put osslsigncode.exe on PATH, or sign with --sign-command \"YOUR-SIGNER ... {file}\")");
}

void CheckSignCommand(const SigningOptions& options) {
  const auto words = SplitSignCommand(options.signCommand);
  if (!MentionsFile(words)) {
    throw std::runtime_error("--sign-command must say where the file to sign goes: put {file} among its "
                             "arguments, e.g. --sign-command \"signtool sign /f cert.pfx {file}\"");
  }
  if (FindProgram(words[0]).empty()) {
    throw std::runtime_error("the --sign-command program " + Quoted(words[0]) + " is not found" +
                             (words[0].find_first_of("/\\") == std::string::npos ? " on PATH" : ""));
  }
}

std::string LimitText(const SigningOptions& options) {
  return std::to_string(options.timeoutSeconds) + " s (--timestamp-timeout)";
}

// What the certificate table of a signed image must look like; empty when
// it does, else what is wrong.
// The file named by the options, opened to be read in pieces (a set can be
// too large to hold), or what is wrong with it.
FileBytes OpenInput(const std::string& what, const std::string& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status)) throw std::runtime_error("the " + what + " " + Quoted(path) + " does not exist");
  if (!fs::is_regular_file(status)) throw std::runtime_error("the " + what + " " + Quoted(path) + " is not a file");
  try {
    return FileBytes(path);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("cannot read the " + what + " " + Quoted(path) + ": " + std::strerror(errno));
  }
}

// "" when the file ends in one certificate table holding an Authenticode
// signature and its checksum is right; the table is left in `table`.
std::string CertificateTableFault(const ByteSource& file, std::vector<uint8_t>& tableBytes) {
  std::unique_ptr<pe::PeImage> image;
  try {
    image = std::make_unique<pe::PeImage>(ReadImageHead(file));
  } catch (const pe::PeError& error) {
    return error.what();
  }
  const pe::DataDirectory table = image->Directory(pe::kDirectorySecurity);
  if (table.size == 0) return "it has no certificate table";
  if (static_cast<uint64_t>(table.address) + table.size != file.Size()) {
    return "its certificate table does not end at the end of the file";
  }
  if (table.size < kWinCertHeaderSize) return "its certificate table is too short";
  tableBytes = file.ReadAt(table.address, table.size);
  const uint8_t* entry = tableBytes.data();
  const uint32_t length = pe::Le32(entry);
  const uint16_t revision = pe::Le16(entry + 4);
  const uint16_t type = pe::Le16(entry + 6);
  if (length < kWinCertHeaderSize || length > table.size || revision != kWinCertRevision2 ||
      type != kWinCertTypePkcsSignedData) {
    return "its certificate table does not hold an Authenticode signature";
  }
  pe::PeChecksum checksum(image->ChecksumOffset());
  ForEachPiece(file, 0, file.Size(), [&](const uint8_t* piece, size_t n) { checksum.Add(piece, n); });
  if (image->StoredChecksum() != checksum.Value()) return "its PE checksum does not match the file";
  return {};
}

}  // namespace

bool SigningOptions::Requested() const { return !certificate.empty() || !signCommand.empty(); }

std::vector<std::string> CheckSigningInputs(const SigningOptions& options) {
  if (!options.certificate.empty() && !options.signCommand.empty()) {
    throw std::runtime_error("--sign and --sign-command exclude each other: sign with osslsigncode or with your "
                             "own command");
  }
  if (options.certificate.empty()) {
    if (!options.passwordFile.empty()) throw std::runtime_error("--password-file goes with --sign");
    if (!options.timestampUrl.empty()) {
      throw std::runtime_error(options.signCommand.empty()
                                   ? "--timestamp goes with --sign"
                                   : "--timestamp goes with --sign; with --sign-command, ask for the "
                                     "time stamp in your own command");
    }
    if (!options.signingTime.empty()) throw std::runtime_error("--signing-time goes with --sign");
  }
  if (!options.Requested()) return {};
  if (options.timeoutSeconds <= 0) throw std::runtime_error("--timestamp-timeout needs a number of seconds above 0");

  if (!options.signCommand.empty()) {
    CheckSignCommand(options);
    return {};
  }
  if (options.passwordFile.empty()) {
    throw std::runtime_error("--sign needs --password-file FILE (a file with the certificate's password on "
                             "its first line)");
  }
  if (!options.timestampUrl.empty() && options.timestampUrl.rfind("http://", 0) != 0 &&
      options.timestampUrl.rfind("https://", 0) != 0) {
    throw std::runtime_error("--timestamp needs the http:// or https:// address of an RFC 3161 time-stamping "
                             "authority, not \"" + options.timestampUrl + "\"");
  }
  SigningTime(options);
  CheckPkcs12(options.certificate);
  CheckPasswordFile(options.passwordFile);
  CheckOsslsigncode();
  std::vector<std::string> warnings = CheckPassword(options);
  if (!options.timestampUrl.empty()) CheckTimeStampAuthority(options);
  return warnings;
}

void SignInPlace(const SigningOptions& options, const std::string& file, const std::string& shown) {
  const std::string name = Quoted(shown.empty() ? file : shown);
  if (!options.signCommand.empty()) {
    const auto args = SubstituteFile(SplitSignCommand(options.signCommand), file);
    const ChildResult result = RunChildProcess(args, Limit(options));
    if (result.end == ChildResult::End::kTimedOut) {
      throw std::runtime_error("the sign command did not finish within " + LimitText(options) +
                               " and was stopped; the set is not written");
    }
    if (!result.Succeeded()) {
      throw std::runtime_error("the sign command failed (" + result.Describe() + "); the set is not written:\n" +
                               Trimmed(result.output));
    }
    std::vector<uint8_t> table;
    const std::string fault = CertificateTableFault(OpenInput("signed file", file), table);
    if (!fault.empty()) {
      throw std::runtime_error("the sign command ended without error, but " + name + " is not signed: " +
                               fault);
    }
    return;
  }

  const std::string signedCopy = file + ".signed";
  RemovedUnlessKept cleanup(signedCopy);
  std::error_code ignored;
  fs::remove(signedCopy, ignored);
  const ChildResult result =
      RunChildProcess(SignArguments(options, SigningTime(options), file, signedCopy, true), Limit(options),
                      signedCopy);
  if (result.end == ChildResult::End::kTimedOut) {
    throw std::runtime_error(options.timestampUrl.empty()
                                 ? "osslsigncode did not finish within " + LimitText(options) +
                                       " and was stopped; the set is not written"
                                 : "the time-stamping authority " + options.timestampUrl +
                                       " did not answer within " + LimitText(options) +
                                       "; the set is not written");
  }
  if (!result.Succeeded()) {
    std::string what = "signing with " + Quoted(options.certificate);
    if (!options.timestampUrl.empty()) what += " and time-stamping at " + options.timestampUrl;
    throw std::runtime_error(what + " failed (osslsigncode: " + result.Describe() + "); the set is not written:\n" +
                             Trimmed(result.output));
  }
  std::error_code error;
  fs::rename(signedCopy, file, error);
  if (error) {
    throw std::runtime_error("cannot put the signed file in place of " + name + ": " + error.message());
  }
  cleanup.Keep();
}

std::string SignatureFault(const std::string& file, bool needTimeStamp) {
  std::vector<uint8_t> table;
  {
    // Closed again before any other program opens the file.
    const std::string fault = CertificateTableFault(OpenInput("signed file", file), table);
    if (!fault.empty()) return fault;
  }
  const uint8_t* signature = table.data() + kWinCertHeaderSize;
  const size_t signatureSize = table.size() - kWinCertHeaderSize;
  const auto certificates = CertificatesIn(signature, signatureSize);
  if (certificates.empty()) return "its signature carries no certificate";
  if (needTimeStamp && !HoldsTimeStamp(signature, signatureSize)) return "its signature carries no time stamp";
  if (FindProgram(kSigner).empty()) {
    // Without osslsigncode, the system's own check, where it has one.
    std::string why;
    switch (SystemSignatureCheck(file, why)) {
      case SystemVerdict::kMatches:
        return "";
      case SystemVerdict::kRefused:
        return why;
      case SystemVerdict::kUnavailable:
        break;
    }
    return "osslsigncode, which proves the signature's digest, is not on PATH (Debian: apt-get install osslsigncode)";
  }
  // The signature's own certificates anchor its chain and the time stamp's,
  // so the exit status speaks of the digests and the time stamp's imprint;
  // the system's roots join them for a chain whose root the signature does
  // not carry (a public certification authority's).
  TemporaryFolder folder;
  const std::string anchors = folder.File("anchors.pem");
  std::string pem = CertificatesPem(certificates);
  for (const char* bundle : kSystemRootBundles) {
    std::ifstream in(bundle, std::ios::binary);
    if (!in) continue;
    pem.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    break;
  }
  WriteFile(anchors, std::vector<uint8_t>(pem.begin(), pem.end()));
  const std::vector<std::string> verify = {kSigner, "verify", "-ignore-cdp", "-CAfile", anchors,
                                           "-TSA-CAfile", anchors, "-in", file};
  const ChildResult result = RunChildProcess(verify, kVerifyLimit);
  if (!result.Succeeded())
    return "osslsigncode verify refuses its signature (" + result.Describe() + "):\n" + Trimmed(result.output);
  if (!HoldsTimeStamp(signature, signatureSize)) return "";
  // osslsigncode falls back to the present time when a time stamp does not
  // verify, so while the certificate is valid its exit status says nothing
  // of the time stamp. Verified as of a day after the signer's certificate
  // has expired, the signature stands only on a time stamp that verifies
  // against it.
  int64_t expiry = 0;
  for (const auto& leaf : LeafCertificates(certificates)) {
    const CertificateFacts facts = ReadCertificateFacts(leaf);
    if (facts.parsed && facts.codeSigning) expiry = std::max(expiry, facts.notAfter);
  }
  if (expiry == 0) return "the signer's certificate cannot be read to prove the time stamp";
  std::vector<std::string> afterExpiry = verify;
  afterExpiry.insert(afterExpiry.end() - 2, {"-time", std::to_string(expiry + kSecondsPerDay)});
  const ChildResult stamped = RunChildProcess(afterExpiry, kVerifyLimit);
  if (stamped.Succeeded()) return "";
  return "its time stamp does not verify against the signature (osslsigncode verify as of after the "
         "certificate's end, " + stamped.Describe() + "):\n" + Trimmed(stamped.output);
}

void VerifySignature(const SigningOptions& options, const std::string& file, const std::string& shown) {
  std::vector<uint8_t> table;
  const std::string fault = CertificateTableFault(OpenInput("signed file", file), table);
  if (!fault.empty()) throw std::runtime_error("the signature of " + Quoted(shown.empty() ? file : shown) + " is not sound: " + fault);
  const std::string refused = SignatureFault(file, !options.timestampUrl.empty());
  if (!refused.empty()) throw std::runtime_error("the signature does not verify: " + refused);
}
