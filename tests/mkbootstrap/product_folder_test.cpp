// Which file of a product folder fills which row: a table of folders, each
// the complete folder with a few entries changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "tools/mkbootstrap/product_folder.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// What an entry of a test folder is.
enum class Entry { File, Folder, DanglingLink, Absent };

// One entry of a test folder; content is written only when kind is File.
struct Item {
  Entry kind;
  std::string content;
};

using Folder = std::map<std::string, Item>;

// A folder that fills every row: staged names for the stored rows, raw names
// ending in "x" for the compressed ones.
Folder CompleteFolder() {
  // For a compressed row the raw name is the staged name with its last character replaced by "x",
  // for example "Setup.ex_" becomes "Setup.exx". The content prefixes "raw " or "stored " mark
  // which kind each file stands for.
  Folder f;
  for (const SetRow& row : SetRows()) {
    if (row.Compressed())
      f[row.staged.substr(0, row.staged.size() - 1) + "x"] = {Entry::File, "raw " + row.staged};
    else
      f[row.staged] = {Entry::File, "stored " + row.staged};
  }
  return f;
}

// Starts from the complete folder. An Absent item erases that name; any other item overwrites or
// adds it.
Folder With(std::map<std::string, Item> changes) {
  Folder f = CompleteFolder();
  for (auto& [name, item] : changes) {
    if (item.kind == Entry::Absent)
      f.erase(name);
    else
      f[name] = item;
  }
  return f;
}

const Item kGone{Entry::Absent, ""};
const Item kDir{Entry::Folder, ""};
const Item kDangling{Entry::DanglingLink, ""};
Item File(const std::string& s) { return {Entry::File, s}; }

// What a row comes to: filled from a file ("staged"/"raw", file name) or a
// problem whose text holds `text`.
struct Expect {
  std::string staged;
  std::string outcome;  // "staged", "raw" or "problem"
  // For a filled row, text is the file name found on disk; for a problem, it is a phrase the
  // problem text must contain.
  std::string text;
};

struct MatchCase {
  const char* name;
  Folder folder;
  std::vector<Expect> expected;
};

std::vector<MatchCase> Cases() {
  return {
      {"raw files for every compressed row", CompleteFolder(),
       {{"Fennimor.ex_", "raw", "Fennimor.exx"}, {"Setup.ex_", "raw", "Setup.exx"}, {"Liesmich.txt", "staged", "Liesmich.txt"}}},
      {"staged file taken as is", With({{"Setup.exx", kGone}, {"Setup.ex_", File("!HZL....")}}),
       {{"Setup.ex_", "staged", "Setup.ex_"}}},
      {"staged file wins over the raw one", With({{"Setup.ex_", File("!HZL....")}}), {{"Setup.ex_", "staged", "Setup.ex_"}}},
      {"raw file in other case", With({{"eztw32.DLx", kGone}, {"EZTW32.DLL", File("dll")}}),
       {{"eztw32.DL_", "raw", "EZTW32.DLL"}}},
      {"staged file in other case", With({{"Liesmich.txt", kGone}, {"LIESMICH.TXT", File("t")}}),
       {{"Liesmich.txt", "staged", "LIESMICH.TXT"}}},
      {"stored row missing", With({{"Vertrag.txt", kGone}}), {{"Vertrag.txt", "problem", "holds no such file"}}},
      {"compressed row missing", With({{"KV-Standard.wx", kGone}}),
       {{"KV-Standard.w_", "problem", "neither that file nor a raw file KV-Standard.w?"}}},
      {"longer or shorter names are no candidates",
       With({{"Setup.exx", kGone}, {"Setup.exe.bak", File("x")}, {"Setup.ex", File("x")}, {"Setup.e_", File("x")},
             {"XSetup.exe", File("x")}}),
       {{"Setup.ex_", "problem", "neither that file nor a raw file Setup.ex?"}}},
      {"two raw candidates", With({{"Fennimor.exe", File("a")}, {"Fennimor.exx", File("b")}}),
       {{"Fennimor.ex_", "problem", "Fennimor.exe, Fennimor.exx"}, {"Liesmich.txt", "staged", "Liesmich.txt"}}},
      {"raw candidates differing in case", With({{"Setup.exx", kGone}, {"Setup.exe", File("a")}, {"SETUP.EXE", File("b")}}),
       {{"Setup.ex_", "problem", "SETUP.EXE, Setup.exe"}}},
      {"staged names differing in case", With({{"SETUP.LST", File("a")}, {"Setup.lst", File("b")}}),
       {{"Setup.lst", "problem", "differ only in case: SETUP.LST, Setup.lst"}}},
      {"folder in place of a stored file", With({{"Beispiel.dbfnm", kDir}}),
       {{"Beispiel.dbfnm", "problem", "Beispiel.dbfnm is a folder, not a file"}}},
      {"folder in place of a raw file", With({{"Setup.exx", kDir}}),
       {{"Setup.ex_", "problem", "Setup.exx is a folder, not a file"}}},
      {"dangling link in place of a file", With({{"Ubuntu2.vsf", kDangling}}), {{"Ubuntu2.vsf", "problem", "cannot read"}}},
      {"empty file is a file", With({{"Setup.lst", File("")}}), {{"Setup.lst", "staged", "Setup.lst"}}},
  };
}

class ProductFolderTest : public ::testing::Test {
 protected:
  // Creates the folder under scratch_ and each entry in it. A dangling link points at "nowhere",
  // which is never created.
  std::string Make(const std::string& name, const Folder& folder) {
    const fs::path dir = fs::path(scratch_.File(name));
    fs::create_directories(dir);
    for (const auto& [file, item] : folder) {
      const fs::path p = dir / file;
      if (item.kind == Entry::Folder)
        fs::create_directory(p);
      else if (item.kind == Entry::DanglingLink)
        fs::create_symlink(dir / "nowhere", p);
      else
        hzltest::WriteFileBytes(p.string(), std::vector<uint8_t>(item.content.begin(), item.content.end()));
    }
    return dir.string();
  }
  hzltest::TempDir scratch_;
};

TEST_F(ProductFolderTest, Cases) {
  int n = 0;
  for (const MatchCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, case0, case1 and so on, so no case sees another case's files.
    const std::string dir = Make("case" + std::to_string(n++), c.folder);
    const Resolution res = ResolveProductFolder(dir);
    std::set<std::string> touched;
    for (const Expect& e : c.expected) {
      touched.insert(e.staged);
      const SetRow* row = RowStaging(e.staged);
      ASSERT_NE(row, nullptr);
      const RowSource* src = res.SourceOf(*row);
      const RowProblem* problem = res.ProblemOf(*row);
      // A row with a problem must have no source. A filled row must have a source, and its kind,
      // name, path and size must match the file on disk.
      if (e.outcome == "problem") {
        EXPECT_EQ(src, nullptr);
        ASSERT_NE(problem, nullptr);
        EXPECT_NE(problem->text.find(e.text), std::string::npos) << problem->text;
        EXPECT_NE(problem->Describe().find(row->Label()), std::string::npos);
      } else {
        ASSERT_NE(src, nullptr) << (problem ? problem->text : "");
        EXPECT_EQ(src->kind, e.outcome == "raw" ? SourceKind::Raw : SourceKind::Staged);
        EXPECT_EQ(src->name, e.text);
        // The path uses the name as found on disk, for example "EZTW32.DLL" rather than the row's
        // lower-case spelling.
        EXPECT_EQ(src->path, (fs::u8path(dir) / e.text).u8string());
        EXPECT_EQ(src->size, hzltest::ReadFileBytes((fs::path(dir) / e.text).string()).size());
      }
    }
    // Rows the case does not touch are filled.
    for (const SetRow& row : SetRows()) {
      if (!touched.count(row.staged)) {
        EXPECT_NE(res.SourceOf(row), nullptr) << row.staged;
      }
    }
    // The number of sources plus the number of problems must equal the number of rows in the set.
    EXPECT_EQ(res.sources.size() + res.problems.size(), SetRows().size());
  }
}

// Three different faults in one folder must each yield a problem, so resolution does not stop at
// the first one. Sorting removes any dependence on the order of reporting.
TEST_F(ProductFolderTest, EveryProblemReportedAtOnce) {
  const Resolution res =
      ResolveProductFolder(Make("many", With({{"Vertrag.txt", kGone}, {"Setup.exx", kGone}, {"Beispiel.dbfnm", kDir}})));
  std::vector<std::string> rows;
  for (const auto& p : res.problems) rows.push_back(p.row->staged);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"Beispiel.dbfnm", "Setup.ex_", "Vertrag.txt"}));
}

TEST_F(ProductFolderTest, MissingFolderIsOneProblemOfNoRow) {
  // A folder that does not exist gives one problem that belongs to no row (row is null), and its
  // text names the path.
  const Resolution res = ResolveProductFolder(scratch_.File("absent"));
  ASSERT_EQ(res.problems.size(), 1u);
  EXPECT_EQ(res.problems[0].row, nullptr);
  EXPECT_NE(res.problems[0].text.find("absent"), std::string::npos);
}

TEST_F(ProductFolderTest, StagedWinsIsNotedAndExtraFilesAreNamed) {
  // Taking a staged file over its raw counterpart is noted, and a file that fills no row is named
  // as left out.
  const Resolution res = ResolveProductFolder(Make("notes", With({{"Setup.ex_", File("!HZL....")}, {"README", File("x")}})));
  std::string notes;
  for (const auto& n : res.notes) notes += n + "\n";
  EXPECT_NE(notes.find("Setup.ex_ taken as is; Setup.exx not used"), std::string::npos) << notes;
  EXPECT_NE(notes.find("left out: README"), std::string::npos) << notes;
}

}  // namespace
