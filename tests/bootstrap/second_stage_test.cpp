/*
 * Tests RunSecondStage, which expands the compressed second stage in the staging folder into
 * Setup.exe and then launches it through ShellExecuteA. The fixture sets the global StagingFolder
 * and plants an empty compressed file; the tests check the order of file operations seen by the
 * expander, the path globals left behind, the launch parameters, and the exceptions for a failed
 * expansion or a refused launch. ShellResultToSystemError, which turns the shell's result into a
 * system error number for the message, is checked on its own as a table.
 */
#include "bootstrap/second_stage.h"

#include <gtest/gtest.h>

#include "support/fake_system_services.h"
#include "expander/file_expander.h"
#include "expander/lzh_exceptions.h"
#include "bootstrap/shell_errors.h"
#include "bootstrap/staging_folder.h"

namespace {

const std::string kFolder = "C:\\Temp\\Inst-Setup_Fennimor";
const std::string kCompressed = kFolder + "\\Setup.ex_";
const std::string kExpanded = kFolder + "\\Setup.exe";

class SecondStageTest : public ::testing::Test {
 protected:
  SecondStageTest() {
    // StagingFolder is a global the second stage reads, so every test and every loop iteration
    // below sets it again before running.
    StagingFolder = kFolder;
    system.folders.insert(kFolder);
    // EmptyCompressedFile gives a valid compressed file whose declared size is 0, so expansion
    // succeeds and writes an empty Setup.exe.
    system.files[kCompressed] = EmptyCompressedFile();
  }
  FakeSystemServices system;
};

TEST_F(SecondStageTest, ExpandsThenLaunchesWithTheSixArguments) {
  RunSecondStage(system);
  // The expansion as the expander's file layer saw it: Setup.ex_ opened,
  // Setup.exe created, the head read (a declared size of 0 reads nothing
  // more), the final flush of the empty output, both closed input first;
  // all of it before the launch.
  const std::vector<FakeCall> expected = {
      {"GetFileAttributesA", {kExpanded}},
      {"FileOps.OpenExisting", {kCompressed}},
      {"FileOps.CreateAlways", {kExpanded}},
      {"FileOps.Read", {kCompressed, "4"}},
      {"FileOps.Read", {kCompressed, "4"}},
      {"FileOps.Write", {kExpanded, "0"}},
      {"FileOps.Flush", {kCompressed}},
      {"FileOps.Close", {kCompressed}},
      {"FileOps.Flush", {kExpanded}},
      {"FileOps.Close", {kExpanded}},
      {"ShellExecuteA", {kExpanded}},
  };
  EXPECT_EQ(system.calls, expected);
  EXPECT_EQ(system.expanderOpenFiles, 0);
  EXPECT_EQ(ExpanderInputName, kCompressed);
  EXPECT_EQ(ExpanderOutputName, kExpanded);
  EXPECT_EQ(LaunchPath, kExpanded);
  EXPECT_TRUE(system.files.count(kExpanded)) << "Setup.exe exists before the launch";

  ASSERT_EQ(system.launches.size(), 1u);
  const FakeLaunch& launch = system.launches[0];
  EXPECT_EQ(launch.owner, nullptr);
  EXPECT_EQ(launch.verb, "open");
  EXPECT_EQ(launch.file, kExpanded);
  // The launch must pass an empty parameter string rather than null.
  ASSERT_NE(launch.parameters, nullptr) << "parameters must be an empty string, not null";
  EXPECT_EQ(launch.parameterText, "");
  EXPECT_EQ(launch.directory, kFolder);
  // The working directory is the staging folder without a trailing backslash.
  EXPECT_NE(launch.directory.back(), '\\');
  EXPECT_EQ(launch.showCommand, 5);
}

TEST_F(SecondStageTest, AFailedExpansionRaisesTheExpandersExceptionAndLaunchesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> compressed;  // nullopt: no Setup.ex_
    std::string message;
  };
  // A file that is not compressed and a missing input both raise ELzrw1Exception carrying the
  // expander's own message, which names the compressed file.
  const Case cases[] = {
      {"not compressed", std::string("MZ plain executable"),
       "Lzrw1 : " + kCompressed + " : NOT A COMPRESSED FILE !"},
      {"missing", std::nullopt, "Lzrw1 : Inputfile " + kCompressed + " not found !"},
  };
  for (const Case& c : cases) {
    FakeSystemServices fresh;
    StagingFolder = kFolder;
    fresh.folders.insert(kFolder);
    if (c.compressed) fresh.files[kCompressed] = *c.compressed;
    try {
      RunSecondStage(fresh);
      ADD_FAILURE() << "no exception: " << c.name;
    } catch (const ELzrw1Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    // After a failed expansion nothing is launched, no Setup.exe is left, and the expander has
    // closed its files.
    EXPECT_TRUE(fresh.launches.empty()) << c.name;
    EXPECT_FALSE(fresh.files.count(kExpanded)) << c.name;
    EXPECT_EQ(fresh.expanderOpenFiles, 0) << c.name;
  }
}

TEST_F(SecondStageTest, ARefusedLaunchRaisesNamingTheFileAndTheReason) {
  struct Case {
    std::intptr_t result;
    std::uint32_t systemError;
    std::string systemText;
    std::string reason;
  };
  // Each row gives the shell's result, the system error it maps to, the text FormatMessageA yields
  // and the reason expected in the message. A trailing line break and spaces are stripped from the
  // text, and an empty text falls back to "Systemfehler" with the number: result 32 maps to 1157
  // and gives "Systemfehler 1157".
  const Case cases[] = {
      {2, 2, "Das System kann die angegebene Datei nicht finden.\r\n",
       "Das System kann die angegebene Datei nicht finden."},
      {5, 5, "Zugriff verweigert\r\n", "Zugriff verweigert"},
      {0, 8, "Nicht genug Speicher.", "Nicht genug Speicher."},
      {31, 1155, "Keine Anwendung zugeordnet. \r\n", "Keine Anwendung zugeordnet."},
      {32, 1157, "", "Systemfehler 1157"},
      {11, 11, "", "Systemfehler 11"},
  };
  for (const Case& c : cases) {
    FakeSystemServices fresh;
    StagingFolder = kFolder;
    fresh.folders.insert(kFolder);
    fresh.files[kCompressed] = EmptyCompressedFile();
    fresh.shellResult = c.result;
    fresh.errorTexts[c.systemError] = c.systemText;
    try {
      RunSecondStage(fresh);
      ADD_FAILURE() << "no exception for " << c.result;
    } catch (const ELaunchError& e) {
      EXPECT_STREQ(e.ClassName(), "ELaunchError");
      EXPECT_EQ(e.Message(), "Kann Datei " + kExpanded + " nicht starten: " + c.reason) << c.result;
    }
    // FormatMessageA is called exactly once, with the mapped system error rather than the shell's
    // result.
    EXPECT_EQ(fresh.CallsNamed("FormatMessageA"),
              (std::vector<FakeCall>{{"FormatMessageA", {std::to_string(c.systemError)}}}));
  }
}

TEST_F(SecondStageTest, AnyResultAbove32IsASuccess) {
  // The previous test shows 32 and below fail; every value above 32 here, up to a large one, must
  // pass without asking for an error text.
  for (std::intptr_t result : {33, 42, 0x7FFF0000}) {
    FakeSystemServices fresh;
    StagingFolder = kFolder;
    fresh.folders.insert(kFolder);
    fresh.files[kCompressed] = EmptyCompressedFile();
    fresh.shellResult = result;
    EXPECT_NO_THROW(RunSecondStage(fresh)) << result;
    EXPECT_TRUE(fresh.CallsNamed("FormatMessageA").empty());
  }
}

TEST(ShellResultToSystemError, MapsTheShellsOwnNumbers) {
  struct Case {
    std::intptr_t shellResult;
    std::uint32_t systemError;
  };
  const Case cases[] = {
      {0, 8},     {2, 2},     {3, 3},     {5, 5},     {8, 8},     {11, 11},
      {26, 32},   {27, 1155}, {28, 1156}, {29, 1156}, {30, 1156}, {31, 1155}, {32, 1157},
  };
  // Results 2 to 11 pass through unchanged, while 0 and 26 to 32 map to other system error numbers
  // as listed.
  for (const Case& c : cases) EXPECT_EQ(ShellResultToSystemError(c.shellResult), c.systemError) << c.shellResult;
}

}  // namespace
