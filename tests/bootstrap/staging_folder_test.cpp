/*
 * Tests how the bootstrap finds and prepares the folder it stages into. The temporary directory is
 * read once as an ANSI path and cross-checked against the wide form, falling back to the short
 * form when a name cannot be shown in the code page; its length is bounded so every staged path
 * fits the ANSI limit; missing folders on the way are created outermost first with failures
 * ignored; and staged names are joined onto the global StagingFolder. Each test uses a fresh
 * FakeSystemServices and checks both results and the recorded call sequence.
 */
#include "bootstrap/staging_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "support/fake_system_services.h"

namespace {

TEST(GetTempDirectory, AsksOnceWithACapacityOf255AndComparesTheFullPath) {
  FakeSystemServices system;
  system.tempPath = "C:\\Users\\u\\AppData\\Local\\Temp\\";
  EXPECT_EQ(GetTempDirectory(system), "C:\\Users\\u\\AppData\\Local\\Temp\\");
  // One ANSI query with a 255-character buffer, then the wide query and its conversion back, which
  // confirms the ANSI result is the real path.
  const std::vector<FakeCall> expected = {{"GetTempPathA", {"255"}}, {"GetTempPathW", {}}, {"WideCharToMultiByte", {}}};
  EXPECT_EQ(system.calls, expected);
}

TEST(GetTempDirectory, TakesTheLongestPathThatFits) {
  FakeSystemServices system;
  // "C:\" is 3 characters, plus 250, plus the final backslash gives 254, the longest path that
  // fits 255 bytes with its terminating zero.
  system.tempPath = "C:\\" + std::string(250, 'd') + "\\";  // 254 characters
  EXPECT_EQ(GetTempDirectory(system), system.tempPath);
}

TEST(GetTempDirectory, RaisesWhenTheQueryDeliversNoPath) {
  struct Case {
    std::string tempPath;
    std::optional<std::uint32_t> result;
    std::string message;
  };
  // A result of zero means the query failed; a result above 255 is the size the path would need,
  // and the message reports that number as the length.
  const Case cases[] = {
      {"C:\\Temp\\", 0u, "Kann TEMP-Verzeichnis nicht ermitteln"},
      {"C:\\Temp\\", 256u, "Pfad des TEMP-Verzeichnisses zu lang (256 Zeichen, erlaubt sind 255)"},
      {"C:\\Temp\\", 4000u, "Pfad des TEMP-Verzeichnisses zu lang (4000 Zeichen, erlaubt sind 255)"},
      // A path of 255 characters needs 256 bytes: the real query reports that.
      {"C:\\" + std::string(251, 'd') + "\\", std::nullopt,
       "Pfad des TEMP-Verzeichnisses zu lang (256 Zeichen, erlaubt sind 255)"},
  };
  // tempPathResult overrides what the query returns; nullopt leaves the fake to report from
  // tempPath itself.
  for (const Case& c : cases) {
    FakeSystemServices system;
    system.tempPath = c.tempPath;
    system.tempPathResult = c.result;
    try {
      GetTempDirectory(system);
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const ETempDirectoryError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_STREQ(e.ClassName(), "ETempDirectoryError");
    }
    // The query is never repeated with a larger buffer.
    EXPECT_EQ(system.CallsNamed("GetTempPathA").size(), 1u);
  }
}

TEST(GetTempDirectory, TakesTheFullPathOrItsShortFormInTheCodePage) {
  const std::wstring lukasz = L"C:\\Users\\\x141ukasz\\AppData\\Local\\Temp\\";
  const std::wstring cyrillic = L"C:\\Users\\\x42e\x43b\x438\x44f\\AppData\\Local\\Temp\\";
  const std::wstring lukaszShort = L"C:\\Users\\UKASZ~1\\AppData\\Local\\Temp\\";
  const std::wstring cyrillicShort = L"C:\\Users\\C55E~1\\AppData\\Local\\Temp\\";
  struct Case {
    const char* name;
    std::string ansi;  // what GetTempPathA says
    std::optional<std::wstring> wide;
    std::map<std::wstring, std::wstring> shortPaths;
    std::string expected;
    std::vector<std::string> calls;
  };
  // exactCalls: the wide path converted back matches the ANSI one, so no short form is sought;
  // shortCalls: it differs, so the short form is fetched and converted as well.
  const std::vector<std::string> exactCalls = {"GetTempPathA", "GetTempPathW", "WideCharToMultiByte"};
  const std::vector<std::string> shortCalls = {"GetTempPathA", "GetTempPathW", "WideCharToMultiByte",
                                               "GetShortPathNameW", "WideCharToMultiByte"};
  // An empty wide path stands for a wide query that yields nothing; the ANSI path is then kept and
  // no conversion is attempted.
  const Case cases[] = {
      {"ASCII", "C:\\Temp\\", std::nullopt, {}, "C:\\Temp\\", exactCalls},
      {"a letter of the code page", "C:\\Users\\J\xFCrgen\\Temp\\", L"C:\\Users\\J\xFCrgen\\Temp\\",
       {}, "C:\\Users\\J\xFCrgen\\Temp\\", exactCalls},
      {"best fit of a letter outside it", "C:\\Users\\Lukasz\\AppData\\Local\\Temp\\", lukasz,
       {{lukasz, lukaszShort}}, "C:\\Users\\UKASZ~1\\AppData\\Local\\Temp\\", shortCalls},
      {"question marks for a Cyrillic name", "C:\\Users\\????\\AppData\\Local\\Temp\\", cyrillic,
       {{cyrillic, cyrillicShort}}, "C:\\Users\\C55E~1\\AppData\\Local\\Temp\\", shortCalls},
      {"no full path to be had", "C:\\Temp\\", std::wstring(), {}, "C:\\Temp\\",
       {"GetTempPathA", "GetTempPathW"}},
  };
  for (const Case& c : cases) {
    FakeSystemServices system;
    system.tempPath = c.ansi;
    system.wideTempPath = c.wide;
    system.shortPaths = c.shortPaths;
    EXPECT_EQ(GetTempDirectory(system), c.expected) << c.name;
    EXPECT_EQ(system.CallNames(), c.calls) << c.name;
  }
}

TEST(GetTempDirectory, RaisesWhenNeitherTheFullPathNorAShortFormFitsTheCodePage) {
  const std::wstring cyrillic = L"C:\\Users\\\x42e\x43b\x438\x44f\\Temp\\";
  struct Case {
    const char* name;
    std::map<std::wstring, std::wstring> shortPaths;
  };
  // Without a short form, or with one equal to the long path, the path cannot be shown in the code
  // page, and the error quotes the ANSI form with its question marks.
  const Case cases[] = {
      {"no short form", {}},
      // Short names switched off: the query hands back the long form.
      {"short form is the long one", {{cyrillic, cyrillic}}},
  };
  for (const Case& c : cases) {
    FakeSystemServices system;
    system.tempPath = "C:\\Users\\????\\Temp\\";
    system.wideTempPath = cyrillic;
    system.shortPaths = c.shortPaths;
    try {
      GetTempDirectory(system);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const ETempDirectoryError& e) {
      EXPECT_EQ(e.Message(),
                "Pfad des TEMP-Verzeichnisses C:\\Users\\????\\Temp\\ ist in der ANSI-Codepage nicht darstellbar")
          << c.name;
    }
  }
}

TEST(CheckStagedPathsFit, AllowsTheLongestStagedPathUpToTheAnsiLimit) {
  // "Inst-Setup_Fennimor", a backslash and a 22-character name add 42
  // characters: a temporary directory of 217 characters (218 bytes with the
  // zero) makes a staged path of 259.
  struct Case {
    std::size_t length;
    bool fits;
  };
  // 217 is the largest temporary directory that passes; a failure reports the length plus one,
  // counting the terminating zero, against an allowance of 218.
  const Case cases[] = {{8, true}, {217, true}, {218, false}, {253, false}};
  for (const Case& c : cases) {
    // "C:\" plus length-4 letters plus a backslash gives exactly length characters: for 217 that
    // is 3 + 213 + 1.
    const std::string temp = "C:\\" + std::string(c.length - 4, 'd') + "\\";
    ASSERT_EQ(temp.size(), c.length);
    StagingFolder = temp + "Inst-Setup_Fennimor";
    try {
      // The 22-character name is the longest staged name, so it is the one the limit is checked
      // against.
      CheckStagedPathsFit(temp, std::string("GainsboroSkyLight2.vsf").size());
      EXPECT_TRUE(c.fits) << c.length;
      // One below kAnsiPathLimit leaves room for the terminating zero.
      EXPECT_LE((StagingFolder + "\\GainsboroSkyLight2.vsf").size(), kAnsiPathLimit - 1);
    } catch (const ETempDirectoryError& e) {
      EXPECT_FALSE(c.fits) << c.length;
      EXPECT_EQ(e.Message(), "Pfad des TEMP-Verzeichnisses zu lang (" + std::to_string(c.length + 1) +
                                 " Zeichen, erlaubt sind 218)");
    }
  }
}

TEST(FolderExists, HoldsOnlyForTheDirectoryBit) {
  struct Case {
    std::uint32_t attributes;
    bool expected;
  };
  // A value counts as a folder when the bit 0x10 is set, whatever other bits accompany it;
  // kInvalidFileAttributes, the failed-query value, must not count.
  const Case cases[] = {
      {0x10, true},        {0x11, true},  {0x30, true}, {0x410, true},
      {0x20, false},       {0x80, false}, {0x0, false}, {kInvalidFileAttributes, false},
  };
  for (const Case& c : cases) {
    FakeSystemServices system;
    // attributeOverrides fixes what the attribute query reports for this path.
    system.attributeOverrides["C:\\X"] = c.attributes;
    EXPECT_EQ(FolderExists(system, "C:\\X"), c.expected) << std::hex << c.attributes;
    const std::vector<FakeCall> expected = {{"GetFileAttributesA", {"C:\\X"}}};
    // Exactly one attribute query and no other call.
    EXPECT_EQ(system.calls, expected);
  }
}

TEST(CreateFolderChain, CreatesTheMissingFoldersOutermostFirst) {
  struct Case {
    const char* name;
    std::set<std::string> existing;
    std::string folder;
    std::vector<std::string> created;
  };
  // A trailing backslash is dropped before the walk; a drive, a drive root, an empty path and a
  // lone backslash create nothing.
  const Case cases[] = {
      {"only the drive exists", {"C:"}, "C:\\A\\B\\C", {"C:\\A", "C:\\A\\B", "C:\\A\\B\\C"}},
      {"trailing backslash", {"C:"}, "C:\\A\\B\\", {"C:\\A", "C:\\A\\B"}},
      {"parent exists", {"C:", "C:\\Temp"}, "C:\\Temp\\Inst-Setup_Fennimor", {"C:\\Temp\\Inst-Setup_Fennimor"}},
      {"folder exists", {"C:", "C:\\A", "C:\\A\\B"}, "C:\\A\\B", {}},
      {"drive root", {}, "C:\\", {}},
      {"drive", {}, "C:", {}},
      {"empty", {}, "", {}},
      {"lone backslash", {}, "\\", {}},
      {"two trailing backslashes remove one only", {"C:", "C:\\A"}, "C:\\A\\\\", {}},
  };
  for (const Case& c : cases) {
    FakeSystemServices system;
    system.folders = c.existing;
    CreateFolderChain(system, c.folder);
    // directoriesCreated lists only the folders that were actually made, in creation order.
    EXPECT_EQ(system.directoriesCreated, c.created) << c.name;
    EXPECT_EQ(system.CallsNamed("CreateDirectoryA").size(), c.created.size()) << c.name;
  }
}

TEST(CreateFolderChain, TriesEveryLevelBelowOneThatCannotBeCreated) {
  // Drive Q: is missing: every level fails, silently, outermost first.
  FakeSystemServices system;
  // Probing runs from the innermost level outward until one exists or no parent is left, without
  // probing the drive itself; creation then runs outermost first and ignores each failure.
  CreateFolderChain(system, "Q:\\A\\B");
  const std::vector<FakeCall> expected = {
      {"GetFileAttributesA", {"Q:\\A\\B"}}, {"GetFileAttributesA", {"Q:\\A"}},
      {"CreateDirectoryA", {"Q:\\A"}},      {"CreateDirectoryA", {"Q:\\A\\B"}},
  };
  EXPECT_EQ(system.calls, expected);
  EXPECT_TRUE(system.directoriesCreated.empty());
}

TEST(CreateFolderChain, LeavesAFileInPlaceOfTheFolderAloneAndSaysNothing) {
  FakeSystemServices system;
  // A file at the folder's path is neither replaced nor reported; creation fails quietly and later
  // steps meet the file.
  system.files["C:\\Temp\\Inst-Setup_Fennimor"] = "a file";
  EXPECT_NO_THROW(CreateFolderChain(system, "C:\\Temp\\Inst-Setup_Fennimor"));
  EXPECT_TRUE(system.directoriesCreated.empty());
  EXPECT_EQ(system.files.at("C:\\Temp\\Inst-Setup_Fennimor"), "a file");
}

TEST(CreateFolderChain, StopsAtAPathThatIsItsOwnParent) {
  // "AB:" ends in a colon, so its parent is itself; the walk must end.
  FakeSystemServices system;
  CreateFolderChain(system, "AB:");
  // One probe and one creation attempt, then the walk ends because the parent equals the path.
  const std::vector<FakeCall> expected = {{"GetFileAttributesA", {"AB:"}}, {"CreateDirectoryA", {"AB:"}}};
  EXPECT_EQ(system.calls, expected);
}

TEST(StagedPath, IsTheStagingFolderOneBackslashAndTheName) {
  StagingFolder = "C:\\Temp\\Inst-Setup_Fennimor";
  EXPECT_EQ(StagedPath("Setup.lst"), "C:\\Temp\\Inst-Setup_Fennimor\\Setup.lst");
  EXPECT_EQ(StagedPath("Setup.exe"), "C:\\Temp\\Inst-Setup_Fennimor\\Setup.exe");
  EXPECT_EQ(StagingFolder, "C:\\Temp\\Inst-Setup_Fennimor");  // formed afresh, never extended
}

}  // namespace
