// The signing layer without the builder: the checks made before a build,
// and the hook's outcomes on a small image. The builder's signed sets,
// time stamps included, are tested through mkbootstrap (test_signing.py).
#include "tools/mkbootstrap/signing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

#include "case_name.h"

namespace {

// Signing times an hour ahead: within the test certificate's validity,
// which begins when the test makes it.
constexpr std::time_t kHour = 3600;

// The tests' folder: a certificate made for them (release.p12, its
// password in "password"), a wrong password, a PEM certificate, a file that
// is no PKCS#12, a folder named like a certificate, an unsigned image.
fs::path g_dir;

std::string Path(const char* name) { return (g_dir / name).string(); }

// Binary mode keeps the "\r\n" of the crlf password file as written.
void Write(const char* name, const std::string& text) { std::ofstream(g_dir / name, std::ios::binary) << text; }

std::string Read(const char* name) {
  std::ifstream in(g_dir / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PE32 header without sections, enough for osslsigncode to sign.
void WriteImage(const char* name) {
  std::string image(512, '\0');
  // Writes the low `bytes` bytes of value at offset `at`, least significant first: put(0x3C, 0x40,
  // 4) stores 40 00 00 00.
  auto put = [&](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) image[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  image[0] = 'M', image[1] = 'Z';
  // The word at 0x3C holds 0x40, the offset where the next statement writes the signature.
  put(0x3C, 0x40, 4);
  image[0x40] = 'P', image[0x41] = 'E';
  put(0x44, 0x14C, 2);         // i386
  put(0x54, 0xE0, 2);          // optional header size
  put(0x56, 0x0102, 2);        // executable, 32-bit
  put(0x58, 0x10B, 2);         // PE32
  put(0x58 + 28, 0x400000, 4);
  put(0x58 + 32, 0x1000, 4);
  put(0x58 + 36, 0x200, 4);
  put(0x58 + 40, 4, 2);
  put(0x58 + 48, 4, 2);
  put(0x58 + 56, 0x1000, 4);
  put(0x58 + 60, 0x200, 4);
  put(0x58 + 68, 2, 2);        // GUI
  put(0x58 + 92, 16, 4);
  Write(name, image);
}

// Options for the certificate route. Tests change copies of these, so each case starts from the
// same valid set.
SigningOptions Sign() {
  SigningOptions options;
  options.certificate = Path("release.p12");
  options.passwordFile = Path("password");
  return options;
}

// Sets only the command, leaving the certificate and password file empty.
SigningOptions Hook(const std::string& command) {
  SigningOptions options;
  options.signCommand = command;
  return options;
}

// Only std::runtime_error is caught, and any other exception propagates. When nothing throws, "(no
// error)" is returned, so the caller's find fails and the test reports it.
template <typename Call>
std::string ErrorOf(Call call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

class SigningTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the folder name keeps runs going on at the same time apart, and the
    // remove_all clears whatever an earlier run with that id left.
    g_dir = fs::path(::testing::TempDir()) / ("signing_test_" + std::to_string(getpid()));
    fs::remove_all(g_dir);
    // A folder named like a certificate, for the "is not a file" case.
    fs::create_directories(g_dir / "folder.p12");
    Write("password", "right horse\n");
    Write("wrong", "wrong horse\n");
    Write("two-lines", "right horse\nsecond line\n");
    Write("crlf", "right horse\r\n");
    Write("garbage.p12", "this is no certificate at all");
    // OpenSSL makes a self-signed certificate, valid for 30 days and marked for code signing, then
    // packs it with its key into release.p12. The password is read from the file "password".
    const std::string make =
        "cd '" + g_dir.string() +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 "
        "-subj /CN=signing-test -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 && "
        "openssl pkcs12 -export -inkey key.pem -in cert.pem -out release.p12 -passout file:password";
    // Needs openssl on PATH, and the whole chain must exit with 0.
    ASSERT_EQ(std::system(make.c_str()), 0);
    // A hook script that runs with set -e, signs to "$1.tmp" and then moves the result over "$1",
    // so the file is replaced only when osslsigncode succeeds.
    WriteImage("unsigned.exe");
    // The engineer's hook as a script: osslsigncode with the test certificate.
    Write("hook.sh",
          "#!/bin/sh\nset -e\nosslsigncode sign -pkcs12 '" + Path("release.p12") + "' -readpass '" +
              Path("password") + "' -h sha256 -in \"$1\" -out \"$1.tmp\" >/dev/null\nmv \"$1.tmp\" \"$1\"\n");
    fs::permissions(g_dir / "hook.sh", fs::perms::owner_all);
  }
  static void TearDownTestSuite() { fs::remove_all(g_dir); }
};

struct InputCase {
  const char* name;
  void (*edit)(SigningOptions&);  // applied to Sign()
  const char* message;            // part of the error
};

// Each row starts from a valid Sign(). Rows that check rules about the hook replace the options
// with Hook(...), and each message is matched as a part of the error only.
const InputCase kBadInputs[] = {
    {"sign and hook", [](SigningOptions& o) { o.signCommand = "true {file}"; },
     "--sign and --sign-command exclude each other"},
    {"password file without sign", [](SigningOptions& o) { o.certificate.clear(); },
     "--password-file goes with --sign"},
    {"timestamp with hook",
     [](SigningOptions& o) {
       // The hook itself is valid, so the time stamp address is the only thing to refuse.
       o = Hook("true {file}");
       o.timestampUrl = "http://127.0.0.1:1";
     },
     "ask for the time stamp in your own command"},
    {"signing time with hook",
     [](SigningOptions& o) {
       o = Hook("true {file}");
       o.signingTime = "1";
     },
     "--signing-time goes with --sign"},
    {"sign without password file", [](SigningOptions& o) { o.passwordFile.clear(); },
     "--sign needs --password-file FILE"},
    {"timestamp not http", [](SigningOptions& o) { o.timestampUrl = "ftp://tsa.example"; },
     "--timestamp needs the http:// or https:// address"},
    {"signing time not a number", [](SigningOptions& o) { o.signingTime = "soon"; },
     "--signing-time must be seconds since 1970"},
    {"no time for signing", [](SigningOptions& o) { o.timeoutSeconds = 0; },
     "--timestamp-timeout needs a number of seconds above 0"},
    {"certificate missing", [](SigningOptions& o) { o.certificate = Path("none.p12"); }, "none.p12\" does not exist"},
    {"certificate is a folder", [](SigningOptions& o) { o.certificate = Path("folder.p12"); },
     "folder.p12\" is not a file"},
    {"certificate in PEM", [](SigningOptions& o) { o.certificate = Path("cert.pem"); },
     "is a PEM file; --sign needs the certificate and its key in one PKCS#12 file"},
    {"certificate not PKCS#12", [](SigningOptions& o) { o.certificate = Path("garbage.p12"); },
     "garbage.p12\" is not a PKCS#12 file"},
    {"password file missing", [](SigningOptions& o) { o.passwordFile = Path("nopw"); },
     "the password file \"" },
    {"wrong password", [](SigningOptions& o) { o.passwordFile = Path("wrong"); },
     "does not open the certificate"},
    {"password file of two lines", [](SigningOptions& o) { o.passwordFile = Path("two-lines"); },
     "holds more than one line; it must hold the password alone"},
    {"hook without file", [](SigningOptions& o) { o = Hook("true sign"); }, "put {file} among its arguments"},
    {"hook program missing", [](SigningOptions& o) { o = Hook("no-such-signer {file}"); },
     "\"no-such-signer\" is not found on PATH"},
    {"hook quote not closed", [](SigningOptions& o) { o = Hook("true '{file}"); }, "is not closed"},
};

class CheckSigningInputsTest : public SigningTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(CheckSigningInputsTest, RefusesWithAClearMessage) {
  SigningOptions options = Sign();
  GetParam().edit(options);
  const std::string error = ErrorOf([&] { CheckSigningInputs(options); });
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckSigningInputsTest, ::testing::ValuesIn(kBadInputs), CaseName());

TEST_F(SigningTest, AcceptsGoodInputs) {
  // Options with nothing set request no signing and pass the checks.
  EXPECT_FALSE(SigningOptions{}.Requested());
  EXPECT_NO_THROW(CheckSigningInputs(SigningOptions{}));
  EXPECT_TRUE(Sign().Requested());
  EXPECT_NO_THROW(CheckSigningInputs(Sign()));
  SigningOptions timed = Sign();
  // One hour ahead stays inside the certificate's 30 days.
  timed.signingTime = std::to_string(std::time(nullptr) + kHour);  // within the certificate's validity
  EXPECT_NO_THROW(CheckSigningInputs(timed));
  // The authority is asked before the build: one that does not answer ends
  // it there.
  timed.timestampUrl = "http://127.0.0.1:1/";
  // A time stamp address is refused here, before any build, when nothing answers it.
  EXPECT_NE(ErrorOf([&] { CheckSigningInputs(timed); }).find("time-stamping at http://127.0.0.1:1/ failed"),
            std::string::npos);
  SigningOptions windowsLineEnd = Sign();
  windowsLineEnd.passwordFile = Path("crlf");
  EXPECT_NO_THROW(CheckSigningInputs(windowsLineEnd));
  EXPECT_TRUE(Hook("sh {file}").Requested());
  EXPECT_NO_THROW(CheckSigningInputs(Hook("sh -c 'true' {file}")));
}

TEST_F(SigningTest, SignWithoutOsslsigncodeOnPathIsRefused) {
  const std::string path = std::getenv("PATH");
  // The test folder holds no osslsigncode, so the lookup fails. PATH is restored before the check
  // so later tests see the original.
  setenv("PATH", g_dir.string().c_str(), 1);
  const std::string error = ErrorOf([] { CheckSigningInputs(Sign()); });
  setenv("PATH", path.c_str(), 1);
  EXPECT_NE(error.find("--sign needs osslsigncode, which is not on PATH"), std::string::npos) << error;
}

TEST_F(SigningTest, SignsInPlaceAndVerifies) {
  WriteImage("signed.exe");
  SigningOptions options = Sign();
  options.signingTime = std::to_string(std::time(nullptr) + kHour);
  ASSERT_NO_THROW(SignInPlace(options, Path("signed.exe")));
  // The signature is appended, so the file grows past its 512 bytes.
  EXPECT_GT(Read("signed.exe").size(), 512u);
  EXPECT_NO_THROW(VerifySignature(options, Path("signed.exe")));
  // Signing leaves no ".signed" file beside the image.
  EXPECT_FALSE(fs::exists(g_dir / "signed.exe.signed"));
  // A time stamp that was asked for must be there.
  options.timestampUrl = "http://127.0.0.1:1/";
  EXPECT_NE(ErrorOf([&] { VerifySignature(options, Path("signed.exe")); }).find("carries no time stamp"),
            std::string::npos);
}

TEST_F(SigningTest, VerifyRefusesUnsignedAndTamperedFiles) {
  EXPECT_NE(ErrorOf([] { VerifySignature(Sign(), Path("unsigned.exe")); }).find("has no certificate table"),
            std::string::npos);
  WriteImage("tampered.exe");
  ASSERT_NO_THROW(SignInPlace(Sign(), Path("tampered.exe")));
  std::string bytes = Read("tampered.exe");
  // The changed byte lies inside the signed part, so verification must refuse the file; the
  // message expected is the checksum mismatch.
  bytes[0x100] = 'X';  // inside the signed part, away from the checksum
  Write("tampered.exe", bytes);
  const std::string error = ErrorOf([] { VerifySignature(Sign(), Path("tampered.exe")); });
  EXPECT_NE(error.find("PE checksum does not match"), std::string::npos) << error;
}

TEST_F(SigningTest, HookSignsInPlace) {
  WriteImage("hooked.exe");
  // The script is given as an argument to sh, so it runs whatever its execute bits are.
  const SigningOptions options = Hook("sh '" + Path("hook.sh") + "' {file}");
  ASSERT_NO_THROW(CheckSigningInputs(options));
  ASSERT_NO_THROW(SignInPlace(options, Path("hooked.exe")));
  EXPECT_NO_THROW(VerifySignature(options, Path("hooked.exe")));
}

struct HookFailure {
  const char* name;
  const char* command;
  const char* message;
};

// "true {file}" exits with 0 but leaves the image unsigned, which the sign step must still reject.
const HookFailure kHookFailures[] = {
    {"exit status", "sh -c 'echo token not present; exit 4' {file}", "the sign command failed (exit status 4)"},
    {"success without signing", "true {file}", "ended without error, but"},
    {"time limit", "sh -c 'sleep 30' {file}", "did not finish within 1 s (--timestamp-timeout)"},
};

class HookFailureTest : public SigningTest, public ::testing::WithParamInterface<HookFailure> {};

TEST_P(HookFailureTest, Throws) {
  WriteImage("failing.exe");
  SigningOptions options = Hook(GetParam().command);
  // A 1-second limit makes the sleeping case time out quickly, and it is the "1 s" in that case's
  // expected message.
  options.timeoutSeconds = 1;
  const std::string error = ErrorOf([&] { SignInPlace(options, Path("failing.exe")); });
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, HookFailureTest, ::testing::ValuesIn(kHookFailures), CaseName());

}  // namespace
