/*
 * Tests ExtractResourceToFile, which copies a named resource into a file at a given path through
 * the system services. Each test arranges resources, folders and files in a FakeSystemServices,
 * runs one extraction, then checks the file left behind, the recorded call sequence, and the class
 * and message of the exception raised on each failure. The failure table builds a fresh fake per
 * case, so one case's state cannot leak into the next.
 */
#include "bootstrap/resource_extraction.h"

#include <gtest/gtest.h>

#include "support/fake_system_services.h"
#include "platform/runtime/stream_errors.h"

namespace {

const std::string kPath = "C:\\Temp\\Inst-Setup_Fennimor\\Liesmich.txt";

class ExtractResourceToFileTest : public ::testing::Test {
 protected:
  // The staging folder must exist, or CreateFileA fails and the test would see the folder-missing
  // error instead of the case it means to check.
  ExtractResourceToFileTest() { system.folders.insert("C:\\Temp\\Inst-Setup_Fennimor"); }
  FakeSystemServices system;
};

TEST_F(ExtractResourceToFileTest, WritesTheWholeResourceInOneCallStraightFromTheImage) {
  // The explicit length of 18 keeps the embedded zero byte and the 0xFF after it; without it the
  // string would end at the zero. The fake keeps resources under upper-case names, so "Test3"
  // below is found under "TEST3".
  system.resources["TEST3"] = std::string("Zeile 1\r\nZeile 2\0\xFF", 18);
  EXPECT_TRUE(ExtractResourceToFile(system, "FILE", "Test3", kPath));
  EXPECT_EQ(system.files.at(kPath), system.resources.at("TEST3"));
  ASSERT_EQ(system.writes.size(), 1u);
  // Comparing pointers shows the single write takes its bytes directly from the locked resource
  // memory, with no intermediate copy.
  EXPECT_EQ(system.writes[0].data, system.ResourceMemory("TEST3"));
  EXPECT_EQ(system.writes[0].count, 18u);
  EXPECT_EQ(system.CallNames(), (std::vector<std::string>{"FindResourceA", "LoadResource", "LockResource",
                                                          "SizeofResource", "GetFileAttributesA", "CreateFileA",
                                                          "WriteFile", "CloseHandle"}));
  EXPECT_EQ(system.CallsNamed("CreateFileA")[0].args, std::vector<std::string>{kPath});
}

TEST_F(ExtractResourceToFileTest, AnEmptyResourceGivesAnEmptyFileAndNoWrite) {
  system.resources["TEST3"] = "";
  // The stale content proves the file is truncated when it is created, even though no WriteFile
  // follows for an empty resource.
  system.files[kPath] = "left by an earlier run";
  EXPECT_TRUE(ExtractResourceToFile(system, "FILE", "Test3", kPath));
  EXPECT_EQ(system.files.at(kPath), "");
  EXPECT_TRUE(system.writes.empty());
  // openFiles counts handles opened and not yet closed; zero shows the handle is closed on this
  // path as well.
  EXPECT_EQ(system.openFiles, 0);
}

TEST_F(ExtractResourceToFileTest, AnExistingFileIsTruncatedAndRewritten) {
  system.resources["TEST3"] = "new";
  system.files[kPath] = "a much longer old content";
  ExtractResourceToFile(system, "FILE", "Test3", kPath);
  EXPECT_EQ(system.files.at(kPath), "new");
}

TEST(ExtractResourceToFile, FailuresRaiseAndLeaveTheFileAsTheyFoundIt) {
  struct Case {
    const char* name;
    void (*arrange)(FakeSystemServices&);
    const char* className;
    std::string message;
    std::optional<std::string> fileAfter;  // nullopt: no file
  };
  // Each case changes one thing about a working setup. Creation truncates before writing, so a
  // failed write leaves an empty file, while a write limit of 4 leaves the first four bytes "0123"
  // of the ten-byte resource behind.
  const Case cases[] = {
      {"missing resource", [](FakeSystemServices& s) { s.resources.erase("TEST3"); }, "EResNotFound",
       "Ressource Test3 nicht gefunden", std::nullopt},
      {"missing resource keeps an old file",
       [](FakeSystemServices& s) {
         s.resources.erase("TEST3");
         s.files[kPath] = "old";
       },
       "EResNotFound", "Ressource Test3 nicht gefunden", "old"},
      {"file locked", [](FakeSystemServices& s) { s.lockedFiles.insert(kPath); }, "EFCreateError",
       "Kann Datei " + kPath + " nicht erstellen", std::nullopt},
      {"folder missing", [](FakeSystemServices& s) { s.folders.erase("C:\\Temp\\Inst-Setup_Fennimor"); },
       "EFCreateError", "Kann Datei " + kPath + " nicht erstellen", std::nullopt},
      {"short write", [](FakeSystemServices& s) { s.writeLimits[kPath] = 4; }, "EWriteError",
       "Stream-Write-Fehler ", "0123"},
      {"failed write", [](FakeSystemServices& s) { s.failingWrites.insert(kPath); }, "EWriteError",
       "Stream-Write-Fehler ", ""},
  };
  for (const Case& c : cases) {
    FakeSystemServices fresh;
    fresh.folders.insert("C:\\Temp\\Inst-Setup_Fennimor");
    fresh.resources["TEST3"] = "0123456789";
    c.arrange(fresh);
    try {
      ExtractResourceToFile(fresh, "FILE", "Test3", kPath);
      ADD_FAILURE() << "no exception: " << c.name;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.className) << c.name;
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    // Whatever the failure, no file handle may stay open after the exception escapes.
    EXPECT_EQ(fresh.openFiles, 0) << c.name;
    if (c.fileAfter) {
      ASSERT_TRUE(fresh.files.count(kPath)) << c.name;
      EXPECT_EQ(fresh.files.at(kPath), *c.fileAfter) << c.name;
    } else {
      EXPECT_FALSE(fresh.files.count(kPath)) << c.name;
    }
  }
}

}  // namespace
