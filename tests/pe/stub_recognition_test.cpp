// CheckBootstrapStub: what marks a stub as ours, and a clear refusal of
// anything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "platform/runtime/report_strings.h"
#include "support/tiny_image.h"
#include "tools/mkbootstrap/stub_recognition.h"

namespace {

using pe::ResourceEntry;
using pe::ResourceName;
using petest::Resource;

// The manifest a stub must carry: the cases below refuse it when it is missing, when it is in a
// language other than German, or when its text lacks name="Setup".
const char kManifest[] =
    "<assembly><assemblyIdentity name=\"Setup\"/><requestedExecutionLevel level=\"requireAdministrator\"/></assembly>";

// String table block 4090 (ids 65424..65439) with the report's two texts
// at indexes 14 and 15, the others empty.
std::string ReportStrings(const std::string& format = HZL_REPORT_FORMAT_TEXT,
                          const std::string& title = HZL_REPORT_TITLE_TEXT) {
  std::string block;
  // Each string is a 16-bit little-endian count followed by that many UTF-16 units. Each char is
  // widened with a zero high byte, so the count and the units agree only for ASCII text; "Fehler"
  // becomes 06 00 and then 12 bytes.
  auto add = [&](const std::string& text) {
    block.push_back(static_cast<char>(text.size() & 0xFF));
    block.push_back(static_cast<char>(text.size() >> 8));
    for (char c : text) {
      block.push_back(c);
      block.push_back('\0');
    }
  };
  // Ids 65424 to 65437 stay empty, each taking only its two-byte zero count, so the format text's
  // count starts at byte 28 of the block.
  for (int i = 0; i < 14; ++i) add("");
  add(format);
  add(title);
  return block;
}

// Both resources are in German. The cases below rely on this order: they take the manifest as the
// first entry and the string block as the last.
std::vector<ResourceEntry> StubResources() {
  return {Resource(ResourceName::Id(pe::kResourceTypeManifest), ResourceName::Id(1), pe::kLanguageGerman, kManifest),
          Resource(ResourceName::Id(pe::kResourceTypeString), ResourceName::Id(4090), pe::kLanguageGerman, ReportStrings())};
}

// The check returns the resources it read from the stub, here the manifest and the string block.
TEST(BootstrapStub, OursIsAcceptedWithItsResources) {
  const pe::PeImage stub(petest::Layout(petest::StandardImage(StubResources())));
  const auto resources = CheckBootstrapStub(stub);
  EXPECT_EQ(resources.size(), 2u);
}

TEST(BootstrapStub, OthersAreRefusedSayingWhy) {
  struct Case {
    const char* what;
    void (*change)(petest::TinyImage&, std::vector<ResourceEntry>&);
    const char* message;
  };
  using Image = petest::TinyImage;
  using List = std::vector<ResourceEntry>;
  // Each message is searched for as a substring of the error text, so a case pins only the words
  // that name its reason. For the cut table, 40 bytes keep the 28 bytes of empty strings and cut
  // into the format text, so string 65438 is the one reported.
  const Case cases[] = {
      {"a DLL", [](Image& t, List&) { t.characteristics |= pe::kFileDll; }, "not our bootstrap stub: it is a DLL"},
      {"a console program", [](Image& t, List&) { t.subsystem = pe::kSubsystemWindowsConsole; }, "console program"},
      {"64-bit", [](Image& t, List&) { t.machine = pe::kMachineAmd64; t.pe32Plus = true; }, "64-bit"},
      {"no checksum", [](Image& t, List&) { t.writeChecksum = false; }, "no header checksum"},
      {"no random base", [](Image& t, List&) { t.dllCharacteristics = pe::kDllCharNxCompat; }, "random base"},
      {"relocations stripped", [](Image& t, List&) { t.characteristics |= pe::kFileRelocsStripped; }, "random base"},
      {"a built set",
       [](Image&, List& r) { r.push_back(Resource(ResourceName::Named("FILE"), ResourceName::Named("Test1"), 0, "x")); },
       "already carries 1 \"FILE\" resources"},
      {"no manifest", [](Image&, List& r) { r.erase(r.begin()); }, "no manifest"},
      {"manifest in another language", [](Image&, List& r) { r[0].language = 0x0409; }, "no manifest"},
      {"another program's manifest",
       [](Image&, List& r) { r[0].data.assign(std::begin("<assembly name=\"Other\"/>"), std::end("<assembly name=\"Other\"/>")); },
       "its manifest lacks name=\"Setup\""},
      {"no report strings", [](Image&, List& r) { r.pop_back(); }, "string 65438"},
      {"another title",
       [](Image&, List& r) {
         // Same format text with a different title, so only string 65439 fails to match.
         const std::string s = ReportStrings(HZL_REPORT_FORMAT_TEXT, "Fehler");
         r.back().data.assign(s.begin(), s.end());
       },
       "string 65439"},
      {"a cut string table", [](Image&, List& r) { r.back().data.resize(40); }, "string 65438"},
  };
  for (const Case& c : cases) {
    List resources = StubResources();
    // This image holds the unchanged list and only takes the header changes a case makes.
    petest::TinyImage tiny = petest::StandardImage(resources);
    c.change(tiny, resources);
    // StandardImage takes the resources when it is called, so the image is rebuilt from the list
    // after the case ran. It then gets every header field the case may have changed, so one image
    // carries both kinds of change.
    const petest::TinyImage withResources = [&] {
      petest::TinyImage t = petest::StandardImage(resources);
      t.machine = tiny.machine;
      t.pe32Plus = tiny.pe32Plus;
      t.characteristics = tiny.characteristics;
      t.subsystem = tiny.subsystem;
      t.dllCharacteristics = tiny.dllCharacteristics;
      t.writeChecksum = tiny.writeChecksum;
      t.overlay = tiny.overlay;
      return t;
    }();
    // Every case must be refused with a pe::PeError; returning normally fails the case.
    try {
      CheckBootstrapStub(pe::PeImage(petest::Layout(withResources)));
      ADD_FAILURE() << c.what << " was taken for our stub";
    } catch (const pe::PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// A signature on the stub is no reason to refuse it: the writer drops it.
TEST(BootstrapStub, ASignedStubIsTaken) {
  petest::TinyImage tiny = petest::StandardImage(StubResources());
  // A 64-byte overlay makes the layout fill the security directory, as the assertion checks.
  tiny.overlay.assign(64, 1);
  const pe::PeImage stub(petest::Layout(tiny));
  ASSERT_NE(stub.Directory(pe::kDirectorySecurity).size, 0u);
  EXPECT_EQ(CheckBootstrapStub(stub).size(), 2u);
}

TEST(BootstrapStub, AChangedByteIsDamage) {
  std::vector<uint8_t> bytes = petest::Layout(petest::StandardImage(StubResources()));
  // Flipping one bit leaves the stored header checksum stale, and that must be the reason given.
  // rfind at position 0 tests that the text starts with the prefix.
  bytes[0x500] ^= 0x01;  // in .text
  try {
    CheckBootstrapStub(pe::PeImage(bytes));
    ADD_FAILURE() << "a changed byte went unnoticed";
  } catch (const pe::PeError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("damaged: the header checksum", 0), 0u) << e.what();
  }
}

TEST(BootstrapStub, ADamagedTreeIsDamage) {
  std::vector<uint8_t> bytes = petest::Layout(petest::StandardImage(StubResources()));
  const pe::PeImage sound(bytes);
  // The root header takes 16 bytes and each entry 8, with the entry's offset field at +4. The low
  // three bytes become F0 FF 7F and the top byte is left as it was, which moves the first type
  // table far outside the directory.
  const size_t rootEntryTarget = sound.Sections()[2].rawOffset + 16 + 4;
  bytes[rootEntryTarget] = 0xF0;  // the first type table moved out of the directory
  bytes[rootEntryTarget + 1] = 0xFF;
  bytes[rootEntryTarget + 2] = 0x7F;
  const pe::PeImage changed(bytes);
  // The checksum is recomputed and stored so that it matches the changed bytes, which leaves the
  // damaged tree as the only reason to refuse.
  const uint32_t sum = changed.ComputedChecksum();
  for (size_t i = 0; i < 4; ++i) bytes[changed.ChecksumOffset() + i] = static_cast<uint8_t>(sum >> (8 * i));
  try {
    CheckBootstrapStub(pe::PeImage(bytes));
    ADD_FAILURE() << "a damaged tree went unnoticed";
  } catch (const pe::PeError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("damaged: ", 0), 0u) << e.what();
  }
}

}  // namespace
