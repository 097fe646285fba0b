// The bootstrap beside other programs: another run of the same set, the
// second stage of an earlier run still running from the staging folder, a
// scanner holding staged files open.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bootstrap/bootstrap_sequence.h"
#include "bootstrap/patience.h"
#include "payload/payload_table.h"
#include "bootstrap/staging_folder.h"
#include "bootstrap/staging_protection.h"
#include "support/fake_system_services.h"
#include "support/payload_run_test.h"

namespace {

const std::string kFolder = "C:\\Temp\\Inst-Setup_Fennimor";
const std::string kUserSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
// The single-run mutex: the set's name followed by the user's SID, in the session-local namespace.
const std::string kMutex = "Local\\Setup_Fennimor-" + kUserSid;
// Longer than every pause together.
constexpr std::uint32_t kForever = 1000000;

std::string Staged(const std::string& name) { return kFolder + "\\" + name; }

// The pauses made, in milliseconds, in order.
std::vector<std::string> Pauses(const FakeSystemServices& system) {
  std::vector<std::string> pauses;
  // Each Sleep call's one argument is the pause in milliseconds, kept as recorded text.
  for (const FakeCall& call : system.CallsNamed("Sleep")) pauses.push_back(call.args.at(0));
  return pauses;
}

// Six pauses that double from 50 ms add up to 3150 ms; a hold that ends within that sum is waited
// out, and kForever outlasts it.
const std::vector<std::string> kAllPauses = {"50", "100", "200", "400", "800", "1600"};

// A staging folder left by an earlier run: every staged file, an old one,
// and a file of the user's.
void LeaveEarlierRun(FakeSystemServices& system) {
  system.folders.insert(kFolder);
  // Each staged name holds text that differs from its resource, so a file the run did not rewrite
  // makes AllStaged fail.
  for (const std::string& name : StagedFileNames()) system.files[Staged(name)] = "old " + name;
  system.files[Staged("Notiz.txt")] = "Eigene Notiz";
}

bool AllStaged(const FakeSystemServices& system) {
  for (const PayloadRow& row : PayloadTable) {
    const auto file = system.files.find(Staged(row.stagedFileName));
    if (file == system.files.end() || file->second != system.resources.at(UpperCase(row.resourceName))) return false;
  }
  // Setup.exe must also be present and empty, as the expansion of the empty Setup.ex_ resource.
  return system.files.count(Staged("Setup.exe")) && system.files.at(Staged("Setup.exe")).empty();
}

// ---------------------------------------------------------------------------
// One run of a set per user at a time.

TEST(SingleRun, AStartWhileAnotherRunHoldsTheMutexEndsBeforeAnythingAndShowsNothing) {
  FakeSystemServices system;
  InstallPayloadResources(system);
  LeaveEarlierRun(system);
  system.mutexes.insert(kMutex);
  const auto filesBefore = system.files;

  // The mutex already exists, so the run stops at CreateMutexA with kExitCodeOtherRun.
  EXPECT_EQ(RunBootstrapProcess(system), kExitCodeOtherRun);
  // Only the DLL search set-up, the token query and the mutex come before the stop.
  const std::vector<std::string> expected = {"SetDefaultDllDirectories", "SetSearchPathMode", "SetDllDirectoryA",
                                             "GetTokenInformation", "CreateMutexA"};
  EXPECT_EQ(system.CallNames(), expected) << "no window, no file, no folder, no report";
  EXPECT_EQ(system.CallsNamed("CreateMutexA").at(0).args, std::vector<std::string>{kMutex});
  EXPECT_EQ(system.files, filesBefore);
  EXPECT_TRUE(system.reports.empty());
  EXPECT_TRUE(system.launches.empty());
}

TEST(SingleRun, TheMutexIsPerUserAndPerSet) {
  struct Case {
    const char* name;
    std::string heldByOther;  // a mutex another process holds
    int exitCode;
  };
  const Case cases[] = {
      {"same user, same set", kMutex, kExitCodeOtherRun},
      {"another user, same set", "Local\\Setup_Fennimor-S-1-5-21-1004336348-1177238915-682003330-1002",
       kExitCodeNormal},
      {"same user, another set", "Local\\Setup_Anders-" + kUserSid, kExitCodeNormal},
  };
  for (const Case& c : cases) {
    FakeSystemServices system;
    InstallPayloadResources(system);
    system.mutexes.insert(c.heldByOther);
    // Only this user's mutex for this set blocks the run; a different SID or set name lets it go
    // on to its launch.
    EXPECT_EQ(RunBootstrapProcess(system), c.exitCode) << c.name;
    EXPECT_EQ(system.launches.size(), c.exitCode == kExitCodeNormal ? 1u : 0u) << c.name;
  }
  // SingleRunMutexName builds the name from the set and whatever SID it is given.
  EXPECT_EQ(SingleRunMutexName("S-1-5-18"), "Local\\Setup_Fennimor-S-1-5-18");
}

// ---------------------------------------------------------------------------
// The second stage of an earlier run still running.

TEST(RunningSecondStage, ItsFolderIsLeftExactlyAsItIsAndTheBoxSaysWhy) {
  FakeSystemServices system;
  InstallPayloadResources(system);
  LeaveEarlierRun(system);
  system.files[Staged("Installer.dat")] = "written by the running installer";
  // Setup.exe is held past every pause and without delete sharing, which the run takes to mean the
  // second stage is still running.
  system.holds[Staged("Setup.exe")] = {kForever, false};
  const auto filesBefore = system.files;

  EXPECT_EQ(RunBootstrapProcess(system), kExitCodeAfterReport);
  ASSERT_EQ(system.reports.size(), 1u);
  EXPECT_EQ(system.reports[0].className, "EProgramRunning");
  EXPECT_EQ(system.reports[0].message, Staged("Setup.exe") + " l\xE4uft noch und wird nicht ersetzt");
  EXPECT_EQ(system.files, filesBefore) << "nothing removed or rewritten";
  EXPECT_TRUE(system.CallsNamed("RemoveEntry").empty());
  EXPECT_TRUE(system.CallsNamed("SetKernelObjectSecurity").empty()) << "not even the folder's rights";
  EXPECT_TRUE(system.CallsNamed("CreateFileA").empty());
  // IsFileInUse is asked once before each pause and once after the last: seven calls for six
  // pauses.
  EXPECT_EQ(system.CallsNamed("IsFileInUse").size(), kAllPauses.size() + 1);
  EXPECT_EQ(Pauses(system), kAllPauses) << "a scanner's hold is waited out first";
  EXPECT_EQ(system.heldFolders, 0);
}

TEST(RunningSecondStage, AHoldOfSetupExeThatEndsWithinTheWaitIsNoRunningProgram) {
  FakeSystemServices system;
  InstallPayloadResources(system);
  LeaveEarlierRun(system);
  // The hold ends at 300 ms; after pauses of 50, 100 and 200 the clock stands at 350, so the
  // fourth check finds Setup.exe free.
  system.holds[Staged("Setup.exe")] = {300, false};
  EXPECT_EQ(RunBootstrapProcess(system), kExitCodeNormal);
  EXPECT_EQ(Pauses(system), (std::vector<std::string>{"50", "100", "200"}));
  EXPECT_TRUE(AllStaged(system));
  // The run then continues as normal, which removes the user's own file from the folder.
  EXPECT_FALSE(system.files.count(Staged("Notiz.txt")));
}

TEST(RunningSecondStage, AFolderWithoutSetupExeOrAFreshOneIsNotAskedAbout) {
  FakeSystemServices fresh;
  InstallPayloadResources(fresh);
  EXPECT_EQ(RunBootstrapProcess(fresh), kExitCodeNormal);
  EXPECT_TRUE(fresh.CallsNamed("IsFileInUse").empty()) << "a folder just created holds no program";

  FakeSystemServices earlier;
  InstallPayloadResources(earlier);
  LeaveEarlierRun(earlier);
  EXPECT_EQ(RunBootstrapProcess(earlier), kExitCodeNormal);
  // A folder left by an earlier run gets a single check of Setup.exe, which finds it free at once.
  EXPECT_EQ(earlier.CallsNamed("IsFileInUse"),
            (std::vector<FakeCall>{{"IsFileInUse", {Staged("Setup.exe")}}}));
  EXPECT_TRUE(earlier.CallsNamed("Sleep").empty());
}

// ---------------------------------------------------------------------------
// Files another program holds open.

struct HeldFileCase {
  const char* name;
  std::string path;
  // untilMs is when the other program lets go; the flag says whether it shares deletion.
  FakeSystemServices::Hold hold;
  // The pauses expected before the run finds the file free.
  std::vector<std::string> pauses;
};

HZL_PRINT_CASE_AS(HeldFileCase, name)

class HeldFile : public PayloadRunCaseTest<HeldFileCase> {};

TEST_P(HeldFile, IsWaitedForAndTheRunEndsNormally) {
  const HeldFileCase& c = GetParam();
  LeaveEarlierRun(system);
  system.holds[c.path] = c.hold;

  EXPECT_EQ(RunBootstrapProcess(system), kExitCodeNormal);
  EXPECT_TRUE(system.reports.empty());
  EXPECT_EQ(Pauses(system), c.pauses);
  // The run's clock has passed the end of the hold, so it never went ahead while the file was
  // still held.
  EXPECT_GE(system.elapsedMs, c.hold.untilMs);
  EXPECT_TRUE(AllStaged(system));
  EXPECT_FALSE(system.files.count(Staged("Notiz.txt")));
  EXPECT_EQ(system.launches.size(), 1u);
}

// 120 ms needs two pauses (150 ms), 1000 needs five (1550), 700 needs four (750), 60 needs two,
// and 3150 needs exactly all six.
const HeldFileCase kHeldFiles[] = {
    // A scanner that shares read only: the removal is refused meanwhile.
    {"FirstPayloadSharedForReading", Staged("Fennimor.ex_"), {120, false}, {"50", "100"}},
    {"InstallerListSharedForReading", Staged("Setup.lst"), {1000, false}, {"50", "100", "200", "400", "800"}},
    // A scanner that shares everything: the removal only marks the file,
    // which stays until the scanner lets go.
    {"OldSetupExeSharedForDeletion", Staged("Setup.exe"), {700, true}, {"50", "100", "200", "400"}},
    {"FirstPayloadSharedForDeletion", Staged("Fennimor.ex_"), {3150, true}, kAllPauses},
    {"ForeignFileSharedForReading", Staged("Notiz.txt"), {60, false}, {"50", "100"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HeldFile, ::testing::ValuesIn(kHeldFiles),
                         [](const ::testing::TestParamInfo<HeldFileCase>& param) { return param.param.name; });

TEST(HeldFile, OneHeldLongerThanTheWaitIsReportedAndAFileMarkedForDeletionIsNeverTakenAsGone) {
  struct Case {
    const char* name;
    std::string path;
    bool sharesDelete;
    const char* className;
    std::string message;
  };
  const Case cases[] = {
      {"payload shared for reading", Staged("Vertrag.txt"), false, "EFCreateError",
       "Kann Datei " + Staged("Vertrag.txt") + " nicht erstellen"},
      // Not the expander's "Outputfile can not be opened": the name is not
      // free, so nothing is created under it.
      {"old Setup.exe shared for deletion", Staged("Setup.exe"), true, "EFCreateError",
       "Kann Datei " + Staged("Setup.exe") + " nicht erstellen"},
      {"foreign file shared for deletion", Staged("Notiz.txt"), true, "EStagingFolderError",
       "Kann " + Staged("Notiz.txt") + " nicht entfernen"},
  };
  for (const Case& c : cases) {
    FakeSystemServices system;
    InstallPayloadResources(system);
    LeaveEarlierRun(system);
    // Held longer than every pause, with or without delete sharing.
    system.holds[c.path] = {kForever, c.sharesDelete};
    EXPECT_EQ(RunBootstrapProcess(system), kExitCodeAfterReport) << c.name;
    ASSERT_EQ(system.reports.size(), 1u) << c.name;
    EXPECT_EQ(system.reports[0].className, c.className) << c.name;
    EXPECT_EQ(system.reports[0].message, c.message) << c.name;
    // All six pauses are spent before the run gives up.
    EXPECT_EQ(Pauses(system), kAllPauses) << c.name;
    // No CreateFileA targets the held name, so a file that is only marked for deletion is never
    // treated as gone.
    for (const FakeCall& call : system.CallsNamed("CreateFileA")) EXPECT_NE(call.args[0], c.path) << c.name;
    EXPECT_TRUE(system.CallsNamed("FileOps.CreateAlways").empty()) << c.name;
    EXPECT_TRUE(system.launches.empty()) << c.name;
  }
}

TEST(TryPatiently, DoublesThePauseAndStopsAtTheFirstSuccess) {
  struct Case {
    int failures;
    bool result;
    std::vector<std::string> pauses;
  };
  const Case cases[] = {
      {0, true, {}},
      {1, true, {"50"}},
      {6, true, kAllPauses},
      {7, false, kAllPauses},
  };
  for (const Case& c : cases) {
    FakeSystemServices system;
    int attempts = 0;
    // Each attempt fails until c.failures attempts have failed; for example, one failure gives one
    // 50 ms pause and then a successful second attempt.
    EXPECT_EQ(TryPatiently(system, [&] { return ++attempts > c.failures; }), c.result) << c.failures;
    EXPECT_EQ(Pauses(system), c.pauses) << c.failures;
    // Attempts stop at kMostPauses + 1, so with seven failures every attempt made fails and the
    // result is false.
    EXPECT_EQ(attempts, std::min(c.failures + 1, kMostPauses + 1)) << c.failures;
  }
}

}  // namespace
