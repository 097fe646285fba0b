// The checks of a set's contents before a build, and the rows they rely on.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "format/container_head.h"
#include "compressor/hzl_compressor.h"
#include "payload/payload_table.h"
#include "pe/pe_image.h"
#include "support/tiny_image.h"
#include "tools/mkbootstrap/product_folder.h"
#include "tools/mkbootstrap/set_checks.h"
#include "tools/mkbootstrap/set_rows.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Ends every line with CRLF, the last line included.
std::vector<uint8_t> Lst(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return Bytes(s);
}

// Staged names of the rows the installer list must name, in ListedRows order.
std::vector<std::string> AllListed() {
  std::vector<std::string> names;
  for (const SetRow* r : ListedRows()) names.push_back(r->staged);
  return names;
}

// Builds a [Files] section with Count=N and keys File1 to FileN, numbered from 1.
std::vector<std::string> FilesSection(const std::vector<std::string>& names) {
  std::vector<std::string> out = {"[Files]", "Count=" + std::to_string(names.size())};
  for (size_t i = 0; i < names.size(); ++i) out.push_back("File" + std::to_string(i + 1) + "=" + names[i]);
  return out;
}

std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// SetRows must match PayloadTable row for row: number i + 1 and the same resource and staged
// names. Duplicate names are judged by NameKey, not by their exact spelling.
TEST(SetRows, AreTheBootstrapsTableWithUniqueNames) {
  ASSERT_EQ(SetRows().size(), kPayloadRowCount);
  std::set<std::string> resources, staged;
  for (size_t i = 0; i < kPayloadRowCount; ++i) {
    const SetRow& r = SetRows()[i];
    EXPECT_EQ(r.number, static_cast<int>(i + 1));
    EXPECT_EQ(r.resource, PayloadTable[i].resourceName);
    EXPECT_EQ(r.staged, PayloadTable[i].stagedFileName);
    EXPECT_TRUE(resources.insert(NameKey(r.resource)).second) << r.Label();
    EXPECT_TRUE(staged.insert(NameKey(r.staged)).second) << r.Label();
  }
  // The files the checks look into are rows of the set.
  for (const char* name : {kSecondStageName, kInstallerListName}) EXPECT_NE(RowStaging(name), nullptr) << name;
  // The second stage, the installer list and every text file the checks read must each be a row of
  // the set.
  for (const auto& name : TextFileNames()) EXPECT_NE(RowStaging(name), nullptr) << name;
}

TEST(SetRows, CompressedRowsEndInUnderscore) {
  std::vector<std::string> compressed;
  for (const SetRow& r : SetRows())
    if (r.Compressed()) compressed.push_back(r.staged);
  EXPECT_EQ(compressed, (std::vector<std::string>{"Fennimor.ex_", "Fennimor.ch_", "eztw32.DL_", "openthesaurus.tx_",
                                                  "KV-Standard.w_", "Setup.ex_"}));
  // RawPattern replaces the trailing underscore with "?". RowStaging finds "Setup.ex_" from
  // "setup.EX_", so the lookup ignores case.
  EXPECT_EQ(RowStaging("KV-Standard.w_")->RawPattern(), "KV-Standard.w?");
  EXPECT_EQ(RowStaging("setup.EX_")->Label(), "row 15 (Test15, Setup.ex_)");
  const auto listed = ListedRows();
  // There are 14 listed rows, numbered 1 through 14.
  ASSERT_EQ(listed.size(), 14u);
  EXPECT_EQ(listed.front()->number, 1);
  EXPECT_EQ(listed.back()->number, 14);
}

struct ListCase {
  const char* name;
  std::vector<uint8_t> data;
  const char* error;                  // nullptr: no error
  std::vector<std::string> warnings;  // texts, in order
};

std::vector<ListCase> ListCases() {
  const auto all = AllListed();
  // Drops the last listed name, row 14 (Beispiel.dbfnm), for the "leaves a row out" case.
  std::vector<std::string> withoutLast(all.begin(), all.end() - 1);
  std::vector<std::string> upper;
  std::string withPaths = "Files=";
  for (const auto& n : all) {
    std::string u = n;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper.push_back(u);
    // Builds one "Files=" value holding every name with a "{app}\" prefix, separated by ", ". The
    // size > 6 test, 6 being the length of "Files=", skips the separator before the first name.
    withPaths += (withPaths.size() > 6 ? ", " : "") + std::string("{app}\\") + n;
  }
  // A byte-order mark in front of an otherwise valid list must still be refused.
  std::vector<uint8_t> bom = Bytes("\xef\xbb\xbf");
  const auto plain = Lst(Cat({"[General]"}, FilesSection(all)));
  bom.insert(bom.end(), plain.begin(), plain.end());
  return {
      {"names rows 1 to 14", Lst(Cat({"[General]", "Product=Fennimor"}, FilesSection(all))), nullptr, {}},
      {"comments and blanks before [General]", Lst(Cat({"; list of the set", "", "[General]"}, FilesSection(all))), nullptr, {}},
      {"section name in other case", Lst(Cat({"[general]"}, FilesSection(all))), nullptr, {}},
      {"comment after the section", Lst(Cat({"[General] ; main"}, FilesSection(all))), nullptr, {}},
      {"unclosed section", Lst(Cat({"[General"}, FilesSection(all))), "expected the section [General] first", {}},
      {"names in other case", Lst(Cat({"[General]"}, FilesSection(upper))), nullptr, {}},
      {"names with paths and several to a value", Lst({"[General]", withPaths}), nullptr, {}},
      {"version numbers and titles are no file names",
       Lst(Cat({"[General]", "Version=1.0.3", "Title=Setup_Fennimor 2.5", "Mail=info@example.de"}, FilesSection(all))),
       nullptr, {}},
      {"first section is another", Lst({"[Files]", "File1=Liesmich.txt", "[General]"}),
       "the first section is [Files], not [General]", {}},
      {"key before any section", Lst({"Product=Fennimor", "[General]"}), "expected the section [General] first", {}},
      {"byte-order mark", bom, "byte-order mark", {}},
      {"no section at all", Lst({"; nothing", ""}), "has no section", {}},
      {"empty file", {}, "has no section", {}},
      {"names a file the set does not stage", Lst(Cat({"[General]"}, FilesSection(Cat(all, {"Fennimor.exe"})))), nullptr,
       {"names Fennimor.exe, which is not the staged file of rows 1 to 14"}},
      {"names the second stage", Lst(Cat({"[General]"}, FilesSection(Cat(all, {"Setup.ex_"})))), nullptr, {"names Setup.ex_"}},
      {"leaves a row out", Lst(Cat({"[General]"}, FilesSection(withoutLast))), nullptr,
       {"does not name Beispiel.dbfnm (row 14, Test14)"}},
      {"a line that is nothing", Lst(Cat({"[General]", "just words"}, FilesSection(all))), nullptr,
       {"line 2: neither a section"}},
  };
}

TEST(InstallerList, Cases) {
  for (const ListCase& c : ListCases()) {
    SCOPED_TRACE(c.name);
    const Findings f = CheckInstallerList(c.data, ListedRows(), "Setup.lst");
    if (!c.error) {
      EXPECT_TRUE(f.errors.empty()) << f.errors[0];
    } else {
      ASSERT_EQ(f.errors.size(), 1u);
      EXPECT_NE(f.errors[0].find(c.error), std::string::npos) << f.errors[0];
      // The single error must also name the file it came from.
      EXPECT_NE(f.errors[0].find("Setup.lst"), std::string::npos);
    }
    // Warnings must match in number and in order.
    ASSERT_EQ(f.warnings.size(), c.warnings.size()) << (f.warnings.empty() ? "" : f.warnings[0]);
    for (size_t i = 0; i < c.warnings.size(); ++i)
      EXPECT_NE(f.warnings[i].find(c.warnings[i]), std::string::npos) << f.warnings[i];
  }
}

struct LineEndCase {
  const char* name;
  const char* data;
  size_t warnings;
  const char* text;
};

const LineEndCase kLineEndCases[] = {
    {"CRLF throughout", "a\r\nb\r\n", 0, nullptr},
    {"no line end at all", "one line", 0, nullptr},
    {"last line without end", "a\r\nb", 0, nullptr},
    {"LF alone", "a\r\nb\nc\n", 1, "2 line(s) end in LF alone (first: line 2)"},
    {"CR alone", "a\rb\r\n", 1, "1 in CR alone (first: line 1)"},
    {"LF CR is not CRLF", "a\n\rb", 1, "1 line(s) end in LF alone and 1 in CR alone"},
    {"empty", "", 0, nullptr},
};

TEST(LineEnds, Cases) {
  for (const auto& c : kLineEndCases) {
    SCOPED_TRACE(c.name);
    const Findings f = CheckLineEnds(Bytes(c.data), "Liesmich.txt");
    EXPECT_TRUE(f.errors.empty());
    ASSERT_EQ(f.warnings.size(), c.warnings);
    if (c.text) {
      EXPECT_NE(f.warnings[0].find(c.text), std::string::npos) << f.warnings[0];
      EXPECT_EQ(f.warnings[0].rfind("Liesmich.txt: ", 0), 0u);
    }
  }
}

struct NameCase {
  const char* token;
  bool isName;
};

const NameCase kNameCases[] = {
    {"Fennimor.ex_", true}, {"KV-Standard.w_", true}, {"openthesaurus.tx_", true}, {"Beispiel.dbfnm", true},
    {"eztw32.DL_", true},   {"1.0", false},           {"v2.5", false},              {"Fennimor", false},
    {".profile", false},    {"name.", false},         {"info@example.de", false},   {"1.0.3a", false},
};

TEST(FileNames, Cases) {
  // Names with a letter-bearing extension are accepted. Version numbers, bare words, dot-files, a
  // trailing dot and a mail address are not.
  for (const auto& c : kNameCases) EXPECT_EQ(LooksLikeFileName(c.token), c.isName) << c.token;
}

// A small program of the given kind, laid out by the PE tests' builder.
std::vector<uint8_t> TinyImage(uint16_t machine, uint16_t subsystem, uint16_t characteristics, bool pe32plus = false) {
  // Starts from the PE tests' standard image and overrides only the machine, subsystem,
  // characteristics and PE32+ flag.
  petest::TinyImage image = petest::StandardImage({}, false);
  image.machine = machine;
  image.subsystem = subsystem;
  image.characteristics = characteristics;
  image.pe32Plus = pe32plus;
  return petest::Layout(image);
}

constexpr uint16_t kExe = pe::kFileExecutableImage | 0x0100;  // 32-bit machine

struct StageCase {
  const char* name;
  std::vector<uint8_t> data;
  const char* error;    // text of the one error, or nullptr
  const char* warning;  // text of the one warning, or nullptr
};

// Each case allows at most one error, which must begin "Setup.exe is ", and at most one warning.
TEST(SecondStage, Cases) {
  const std::vector<uint8_t> good = TinyImage(pe::kMachineI386, pe::kSubsystemWindowsGui, kExe);
  std::vector<uint8_t> noMz = good;
  // Replacing the first byte breaks the MZ signature.
  noMz[0] = 'Z';
  const StageCase cases[] = {
      {"32-bit GUI program", good, nullptr, nullptr},
      {"console program runs, with a console window",
       TinyImage(pe::kMachineI386, pe::kSubsystemWindowsConsole, kExe), nullptr, "console"},
      {"DLL", TinyImage(pe::kMachineI386, pe::kSubsystemWindowsGui, kExe | pe::kFileDll), "DLL", nullptr},
      {"64-bit program", TinyImage(pe::kMachineAmd64, pe::kSubsystemWindowsGui, pe::kFileExecutableImage, true), "64-bit",
       nullptr},
      {"ARM program", TinyImage(pe::kMachineArmNt, pe::kSubsystemWindowsGui, kExe), "ARM", nullptr},
      {"native subsystem", TinyImage(pe::kMachineI386, 1, kExe), "subsystem", nullptr},
      {"no MZ", noMz, "not a Windows executable", nullptr},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 0x80), "not a Windows executable", nullptr},
      {"text file", Bytes("[General]\r\n[General]\r\n[General]\r\n"), "not a Windows executable", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Findings f = CheckSecondStage(c.data, "Setup.exe");
    if (c.error) {
      ASSERT_EQ(f.errors.size(), 1u);
      EXPECT_EQ(f.errors[0].rfind("Setup.exe is ", 0), 0u) << f.errors[0];
      EXPECT_NE(f.errors[0].find(c.error), std::string::npos) << f.errors[0];
    } else {
      EXPECT_TRUE(f.errors.empty()) << f.errors[0];
    }
    if (c.warning) {
      ASSERT_EQ(f.warnings.size(), 1u);
      EXPECT_NE(f.warnings[0].find(c.warning), std::string::npos) << f.warnings[0];
    } else {
      EXPECT_TRUE(f.warnings.empty()) << f.warnings[0];
    }
  }
}

}  // namespace
