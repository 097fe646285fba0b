/*
 * Tests how the bootstrap protects its staging folder end to end: it refuses a staging folder that
 * is a junction or symbolic link, holds the folder open in place, applies a fixed DACL to it
 * before anything is listed, removed or written, empties it of every entry except the staged
 * names, replaces staged names that are links or second names of other files rather than writing
 * through them, and narrows the DLL search before anything else. Runs go through
 * RunBootstrapProcess, which reports a failure and returns kExitCodeAfterReport, or RunBootstrap,
 * which lets the exception escape, against a fake world with folders outside the staging folder to
 * prove nothing there changes.
 */
#include "bootstrap/staging_protection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bootstrap/bootstrap_sequence.h"
#include "support/fake_system_services.h"
#include "support/payload_run_test.h"
#include "payload/payload_table.h"
#include "bootstrap/staging_folder.h"

namespace {

const std::string kFolder = "C:\\Temp\\Inst-Setup_Fennimor";
const std::string kUserSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
// The descriptor expected for kUserSid; in SDDL "D:P" marks the DACL as protected, so entries
// inherited from the temporary directory do not apply.
const std::string kSddl = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;" + kUserSid +
                          ")(A;OICI;0x1200a9;;;OW)";

// Builds staged paths independently of StagedPath, so a mistake there cannot hide itself in the
// expectations.
std::string Staged(const std::string& name) { return kFolder + "\\" + name; }

// Position of the first recorded call with this name; calls.size() if none.
std::size_t FirstCall(const FakeSystemServices& system, const std::string& name) {
  const auto it = std::find_if(system.calls.begin(), system.calls.end(),
                               [&](const FakeCall& call) { return call.name == name; });
  // A missing name yields calls.size(), which sorts after every recorded call, so an EXPECT_LT
  // against an absent later call still holds.
  return static_cast<std::size_t>(it - system.calls.begin());
}

// A world with a Windows folder and a user's documents that the staging
// folder's links may point into.
void AddOutsideWorld(FakeSystemServices& system) {
  // The folders and files that the staging folder's links and second names point at in the tests
  // below.
  system.folders.insert({"C:\\Windows", "C:\\Windows\\System32", "C:\\Users", "C:\\Users\\u",
                         "C:\\Users\\u\\Documents"});
  system.files["C:\\Windows\\System32\\version.dll"] = "system version.dll";
  system.files["C:\\Windows\\win.ini"] = "[windows]";
  system.files["C:\\Users\\u\\Documents\\Brief.txt"] = "Lieber Hans";
}

// Everything outside the staging folder, to show it was not touched.
std::map<std::string, std::string> FilesOutside(const FakeSystemServices& system) {
  std::map<std::string, std::string> outside;
  for (const auto& [path, contents] : system.files) {
    // rfind at position 0 is a prefix test, so every path not inside the staging folder is kept in
    // the snapshot.
    if (path.rfind(kFolder + "\\", 0) != 0) outside[path] = contents;
  }
  return outside;
}

std::vector<std::string> NamesIn(FakeSystemServices& system, const std::string& folder) {
  std::vector<FolderEntry> entries;
  // A folder that cannot be listed fails the calling test; callers compare the names with a sorted
  // list, so the listing is expected in sorted order.
  EXPECT_TRUE(system.ListFolder(folder, entries));
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// ---------------------------------------------------------------------------
// The staging folder as a junction or a symbolic link.

struct LinkedFolderCase {
  const char* name;
  // The flag is true for the folder targets and false for the file link in the cases below.
  FakeLink link;
};

TEST(LinkedStagingFolder, IsRefusedBeforeAnythingIsWrittenAndReported) {
  const LinkedFolderCase cases[] = {
      {"junction into the system folder", {"C:\\Windows\\System32", true}},
      {"directory link into the user's documents", {"C:\\Users\\u\\Documents", true}},
      {"link to a folder that does not exist", {"C:\\Nirgendwo", true}},
      {"file link in place of the folder", {"C:\\Windows\\win.ini", false}},
  };
  for (const LinkedFolderCase& c : cases) {
    FakeSystemServices system;
    // The payload resources are in place, so without the refusal the run would go on to extract
    // and launch.
    InstallPayloadResources(system);
    AddOutsideWorld(system);
    system.links[kFolder] = c.link;
    // Snapshots of files and folders show the refusal writes nothing and creates no folder.
    const auto before = system.files;
    const std::set<std::string> foldersBefore = system.folders;

    EXPECT_EQ(RunBootstrapProcess(system), kExitCodeAfterReport) << c.name;

    ASSERT_EQ(system.reports.size(), 1u) << c.name;
    EXPECT_EQ(system.reports[0].className, "EStagingFolderLink") << c.name;
    EXPECT_EQ(system.reports[0].message,
              "Ordner " + kFolder +
                  " ist eine Verzeichnisverbindung oder symbolische Verkn\xFCpfung und wird nicht verwendet")
        << c.name;
    EXPECT_EQ(system.files, before) << c.name;
    EXPECT_EQ(system.folders, foldersBefore) << c.name;
    // The link itself is left in place, not removed or retargeted.
    EXPECT_EQ(system.links.at(kFolder).target, c.link.target) << c.name;
    // None of these calls may appear: the refusal comes before creating, holding, securing,
    // listing, removing, extracting, expanding or launching anything.
    for (const char* untouched : {"CreateDirectoryA", "OpenFolderInPlace", "SetKernelObjectSecurity",
                                  "FindFirstFileA", "RemoveEntry", "FindResourceA", "CreateFileA", "FileOps.OpenExisting",
                                  "ShellExecuteA"}) {
      EXPECT_TRUE(system.CallsNamed(untouched).empty()) << c.name << ": " << untouched;
    }
  }
}

TEST(LinkedStagingFolder, IsRefusedWhenItBecomesALinkBeforeItIsHeld) {
  FakeSystemServices system;
  InstallPayloadResources(system);
  AddOutsideWorld(system);
  system.folders.insert(kFolder);
  // beforeFolderOpens runs just before the folder is opened to be held, so the folder is plain
  // when first checked and a link when held; the check made while opening must still catch it.
  system.beforeFolderOpens = [](FakeSystemServices& s) {
    s.folders.erase(kFolder);
    s.links[kFolder] = {"C:\\Windows\\System32", true};
  };
  const auto before = system.files;
  try {
    RunBootstrap(system);
    FAIL() << "no exception";
  } catch (const EStagingFolderLink& e) {
    EXPECT_EQ(e.Message(), "Ordner " + kFolder +
                               " ist eine Verzeichnisverbindung oder symbolische Verkn\xFCpfung und wird nicht verwendet");
  }
  EXPECT_EQ(system.files, before);
  EXPECT_TRUE(system.CallsNamed("SetKernelObjectSecurity").empty());
  EXPECT_TRUE(system.CallsNamed("RemoveEntry").empty());
  EXPECT_TRUE(system.CallsNamed("CreateFileA").empty());
  // heldFolders counts folders held and not released; zero shows the hold is released on this path
  // too.
  EXPECT_EQ(system.heldFolders, 0);
}

// ---------------------------------------------------------------------------
// The folder's DACL.

TEST(StagingFolderSddl, GrantsAdministratorsAndSystemAllAndTheUserAndOwnerReadAndExecute) {
  // Only the SID in the third entry varies; the rest of the descriptor is fixed.
  EXPECT_EQ(StagingFolderSddl(kUserSid), kSddl);
  EXPECT_EQ(StagingFolderSddl("S-1-5-21-1-2-3-500"),
            "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;S-1-5-21-1-2-3-500)(A;OICI;0x1200a9;;;OW)");
}

struct SecurityCase {
  const char* name;
  std::function<void(FakeSystemServices&)> arrange;
  bool created;
};

TEST(StagingFolderSecurity, IsAppliedOnTheCreatingAndTheReusingPathBeforeTheFirstWrite) {
  // Covers both the path that creates the folder, with and without its parent, and the path that
  // reuses one from an earlier run, with and without leftover files.
  const SecurityCase cases[] = {
      {"folder missing", [](FakeSystemServices&) {}, true},
      {"temporary directory missing too",
       [](FakeSystemServices& s) { s.folders = {"C:"}; }, true},
      {"folder of an earlier run", [](FakeSystemServices& s) { s.folders.insert(kFolder); }, false},
      {"folder of an earlier run with files",
       [](FakeSystemServices& s) {
         s.folders.insert(kFolder);
         s.files[Staged("Setup.lst")] = "old";
         s.files[Staged("version.dll")] = "planted";
       },
       false},
  };
  for (const SecurityCase& c : cases) {
    FakeSystemServices system;
    InstallPayloadResources(system);
    c.arrange(system);
    RunBootstrap(system);

    const std::vector<FakeCall> creates = system.CallsNamed("CreateDirectoryA");
    if (c.created) {
      ASSERT_FALSE(creates.empty()) << c.name;
      // Only the staging folder itself is created with the DACL.
      EXPECT_EQ(creates.back(), (FakeCall{"CreateDirectoryA", {kFolder, kSddl}})) << c.name;
      // Every earlier creation is a parent folder, made with the path alone and no descriptor of
      // its own.
      for (std::size_t i = 0; i + 1 < creates.size(); ++i) EXPECT_EQ(creates[i].args.size(), 1u) << c.name;
    } else {
      EXPECT_TRUE(creates.empty()) << c.name;
    }
    // The DACL is set exactly once on the held folder, whether it was just created or reused.
    EXPECT_EQ(system.CallsNamed("SetKernelObjectSecurity"),
              (std::vector<FakeCall>{{"SetKernelObjectSecurity", {kFolder, kSddl}}}))
        << c.name;
    // Protection must come after the folder is held and before the first listing, removal or file
    // creation.
    const std::size_t protect = FirstCall(system, "SetKernelObjectSecurity");
    EXPECT_LT(protect, FirstCall(system, "FindFirstFileA")) << c.name;
    EXPECT_LT(protect, FirstCall(system, "RemoveEntry")) << c.name;
    EXPECT_LT(protect, FirstCall(system, "CreateFileA")) << c.name;
    EXPECT_LT(FirstCall(system, "OpenFolderInPlace"), protect) << c.name;
    EXPECT_EQ(system.folderSecurity.at(kFolder), kSddl) << c.name;
  }
}

// ---------------------------------------------------------------------------
// What stops the run while the folder is taken.

struct TakeFailureCase {
  const char* name;
  std::function<void(FakeSystemServices&)> arrange;
  const char* className;
  std::string message;
};

HZL_PRINT_CASE_AS(TakeFailureCase, name)

class TakeStagingFolderFailure : public PayloadRunCaseTest<TakeFailureCase> {};

TEST_P(TakeStagingFolderFailure, EndsTheRunBeforeAnyPayloadIsWritten) {
  const TakeFailureCase& c = GetParam();
  // The planted DLL stands for a foreign entry due for removal; every case must stop before any
  // payload resource is looked up.
  AddOutsideWorld(system);
  system.folders.insert(kFolder);
  system.files[Staged("version.dll")] = "planted";
  c.arrange(system);

  EXPECT_EQ(RunBootstrapProcess(system), kExitCodeAfterReport);
  ASSERT_EQ(system.reports.size(), 1u);
  EXPECT_EQ(system.reports[0].className, c.className);
  EXPECT_EQ(system.reports[0].message, c.message);
  // No resource is read, no file created, nothing launched, and the hold is released.
  EXPECT_TRUE(system.CallsNamed("FindResourceA").empty());
  EXPECT_TRUE(system.CallsNamed("CreateFileA").empty());
  EXPECT_TRUE(system.launches.empty());
  EXPECT_EQ(system.heldFolders, 0);
}

// Missing SID, refused security, an unlistable folder or subfolder, a foreign entry that stays,
// and a folder that cannot be opened or examined all end with EStagingFolderError and its own
// message.
const TakeFailureCase kTakeFailures[] = {
    {"NoUserSid", [](FakeSystemServices& s) { s.userSid.clear(); }, "EStagingFolderError",
     "Kann Benutzerkennung des Prozesses nicht ermitteln"},
    {"SecurityRefused", [](FakeSystemServices& s) { s.refuseFolderSecurity = true; }, "EStagingFolderError",
     "Kann Zugriffsrechte f\xFCr Ordner " + kFolder + " nicht setzen"},
    {"FolderUnlistable", [](FakeSystemServices& s) { s.unlistable.insert(kFolder); }, "EStagingFolderError",
     "Kann Ordner " + kFolder + " nicht lesen"},
    {"ForeignFileStays", [](FakeSystemServices& s) { s.undeletable.insert(Staged("version.dll")); },
     "EStagingFolderError", "Kann " + Staged("version.dll") + " nicht entfernen"},
    {"ForeignSubfolderUnlistable",
     [](FakeSystemServices& s) {
       s.folders.insert(Staged("plugins"));
       s.unlistable.insert(Staged("plugins"));
     },
     "EStagingFolderError", "Kann Ordner " + Staged("plugins") + " nicht lesen"},
    {"FileInForeignSubfolderStays",
     [](FakeSystemServices& s) {
       s.folders.insert(Staged("plugins"));
       s.files[Staged("plugins\\evil.dll")] = "planted";
       s.undeletable.insert(Staged("plugins\\evil.dll"));
     },
     "EStagingFolderError", "Kann " + Staged("plugins\\evil.dll") + " nicht entfernen"},
    // A folder that exists but cannot be held is not written into.
    {"FolderCannotBeHeld", [](FakeSystemServices& s) { s.unopenableFolders.insert(kFolder); },
     "EStagingFolderError", "Kann Ordner " + kFolder + " nicht pr\xFC" "fen"},
    {"FolderCannotBeExamined", [](FakeSystemServices& s) { s.unexaminableFolders.insert(kFolder); },
     "EStagingFolderError", "Kann Ordner " + kFolder + " nicht pr\xFC" "fen"},
    // One that was to be created and cannot be held is reported by the
    // first file, as a folder that could not be created.
    {"CreatedFolderCannotBeHeld",
     [](FakeSystemServices& s) {
       s.files.erase(Staged("version.dll"));
       s.folders.erase(kFolder);
       s.unopenableFolders.insert(kFolder);
     },
     "EFCreateError", "Kann Datei " + Staged("Fennimor.ex_") + " nicht erstellen"},
    {"FolderTurnedIntoAFile",
     [](FakeSystemServices& s) {
       // The folder turns into a file just before it is held; the run then fails at the first
       // payload file, as for a folder that could not be created.
       s.beforeFolderOpens = [](FakeSystemServices& w) {
         w.files.erase(Staged("version.dll"));
         w.folders.erase(kFolder);
         w.files[kFolder] = "a file now";
       };
     },
     "EFCreateError", "Kann Datei " + Staged("Fennimor.ex_") + " nicht erstellen"},
};

// The generator uses each case's name as the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Cases, TakeStagingFolderFailure, ::testing::ValuesIn(kTakeFailures),
                         [](const ::testing::TestParamInfo<TakeFailureCase>& param) { return param.param.name; });

// ---------------------------------------------------------------------------
// Entries the bootstrap does not write.

TEST(ForeignEntries, AreRemovedLinksAsLinksAndTheSeventeenNamesAreKept) {
  FakeSystemServices system;
  AddOutsideWorld(system);
  system.folders.insert(kFolder);
  // Planted: a DLL the second stage would load, a file of the user's, a
  // subfolder with more in it, a junction and a file link into folders
  // outside, a second name of a file outside.
  system.files[Staged("version.dll")] = "planted";
  system.files[Staged("Notiz.txt")] = "Eigene Notiz";
  system.folders.insert({Staged("plugins"), Staged("plugins\\deep")});
  system.files[Staged("plugins\\evil.dll")] = "planted";
  system.files[Staged("plugins\\deep\\more.dll")] = "planted";
  system.links[Staged("Dokumente")] = {"C:\\Users\\u\\Documents", true};
  system.links[Staged("dbghelp.dll")] = {"C:\\Windows\\System32\\version.dll", false};
  // hardLinks makes the staged path a second name of the outside file.
  system.hardLinks[Staged("winmm.dll")] = "C:\\Windows\\win.ini";
  // The names the bootstrap writes, some in another case.
  const std::vector<std::string> kept = StagedFileNames();
  for (const std::string& name : kept) system.files[Staged(name)] = "from an earlier run";
  system.files.erase(Staged("Setup.lst"));
  // SETUP.LST stands in for Setup.lst and must be kept, because staged names match regardless of
  // ASCII case.
  system.files[Staged("SETUP.LST")] = "from an earlier run";
  const auto outside = FilesOutside(system);
  const std::set<std::string> outsideFolders = {"C:\\Users\\u\\Documents", "C:\\Windows\\System32"};

  StagingFolder = kFolder;
  // Called directly with the kept names and the name of the expanded second stage.
  const StagingFolderHold hold = TakeStagingFolder(system, kFolder, kept, "Setup.exe");
  EXPECT_TRUE(hold.IsReady());

  std::vector<std::string> expected = kept;
  // The listing shows the name as found on disk, so the expected list carries the upper-case form.
  std::replace(expected.begin(), expected.end(), std::string("Setup.lst"), std::string("SETUP.LST"));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(system, kFolder), expected);
  EXPECT_EQ(FilesOutside(system), outside) << "nothing outside the folder changes";
  for (const std::string& folder : outsideFolders) EXPECT_TRUE(system.folders.count(folder)) << folder;
  // The junction was removed as a link: nothing listed or removed through it.
  for (const FakeCall& call : system.calls) {
    if (call.name == "FindFirstFileA" || call.name == "RemoveEntry") {
      // No listing or removal may use a path that starts with the junction's path and a backslash.
      EXPECT_NE(call.args[0].rfind(Staged("Dokumente\\"), 0), 0u) << call.args[0];
    }
  }
  // A subfolder is emptied from the inside out.
  const std::vector<FakeCall> removals = system.CallsNamed("RemoveEntry");
  auto removedAt = [&](const std::string& path) {
    return std::find(removals.begin(), removals.end(), FakeCall{"RemoveEntry", {path}}) - removals.begin();
  };
  EXPECT_LT(removedAt(Staged("plugins\\deep\\more.dll")), removedAt(Staged("plugins\\deep")));
  EXPECT_LT(removedAt(Staged("plugins\\deep")), removedAt(Staged("plugins")));
  EXPECT_LT(removedAt(Staged("plugins\\evil.dll")), removedAt(Staged("plugins")));
  // At the top: version.dll, Notiz.txt, plugins, Dokumente, dbghelp.dll and winmm.dll make 6;
  // inside: evil.dll, deep and deep\more.dll make 3.
  EXPECT_EQ(removals.size(), 9u) << "six entries at the top, three inside plugins";
}

TEST(SameFileName, IgnoresTheCaseOfAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Only ASCII letters fold: a trailing dot, a leading space or a missing letter makes names
  // differ, and the two non-ASCII bytes 0xC4 and 0xE4 are compared as they are.
  const Case cases[] = {
      {"Setup.exe", "Setup.exe", true},   {"Setup.exe", "SETUP.EXE", true}, {"setup.exe", "Setup.EXE", true},
      {"Setup.exe", "Setup.ex_", false},  {"Setup.exe", "Setup.exe.", false}, {"Setup.exe", "Setup.ex", false},
      {"Setup.exe", " Setup.exe", false}, {"\xC4" "rger.txt", "\xE4" "rger.txt", false}, {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameFileName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// ---------------------------------------------------------------------------
// A staged name that is a link or a second name of another file.

struct LinkedStagedFileCase {
  const char* name;
  std::string stagedName;
  // plant makes the staged path a link or a second name before the run.
  std::function<void(FakeSystemServices&, const std::string& path)> plant;
};

TEST(LinkedStagedFile, IsRemovedAndCreatedAfreshItsTargetUntouched) {
  const LinkedStagedFileCase cases[] = {
      {"payload file as a second name of a user's file", "Setup.lst",
       [](FakeSystemServices& s, const std::string& p) { s.hardLinks[p] = "C:\\Users\\u\\Documents\\Brief.txt"; }},
      {"payload file as a link to a system file", "Liesmich.txt",
       [](FakeSystemServices& s, const std::string& p) { s.links[p] = {"C:\\Windows\\win.ini", false}; }},
      {"compressed second stage as a link", "Setup.ex_",
       [](FakeSystemServices& s, const std::string& p) {
         s.links[p] = {"C:\\Windows\\System32\\version.dll", false};
       }},
      {"second stage as a second name of a system file", "Setup.exe",
       [](FakeSystemServices& s, const std::string& p) { s.hardLinks[p] = "C:\\Windows\\System32\\version.dll"; }},
      {"second stage as a junction", "Setup.exe",
       [](FakeSystemServices& s, const std::string& p) { s.links[p] = {"C:\\Users\\u\\Documents", true}; }},
  };
  for (const LinkedStagedFileCase& c : cases) {
    FakeSystemServices system;
    InstallPayloadResources(system);
    AddOutsideWorld(system);
    system.folders.insert(kFolder);
    const std::string path = Staged(c.stagedName);
    c.plant(system, path);
    const auto outside = FilesOutside(system);

    RunBootstrap(system);

    EXPECT_EQ(FilesOutside(system), outside) << c.name;
    EXPECT_TRUE(system.folders.count("C:\\Users\\u\\Documents")) << c.name;
    // Afterwards the path is an ordinary file: no reparse point bit, no second name, and it was
    // created afresh.
    EXPECT_EQ(system.AttributesOf(path) & kFileAttributeReparsePoint, 0u) << c.name;
    EXPECT_FALSE(system.hardLinks.count(path)) << c.name;
    ASSERT_TRUE(system.files.count(path)) << c.name;
    // Only payload rows are checked for contents; Setup.exe has no row, since it comes from
    // expansion.
    for (const PayloadRow& row : PayloadTable) {
      if (c.stagedName == row.stagedFileName) {
        // The fake keys resources by upper-case name, hence UpperCase.
        EXPECT_EQ(system.files.at(path), system.resources.at(UpperCase(row.resourceName))) << c.name;
      }
    }
    // At least one removal was recorded, so the planted entry was removed rather than written
    // through.
    EXPECT_LT(FirstCall(system, "RemoveEntry"), system.calls.size()) << c.name;
    ASSERT_EQ(system.launches.size(), 1u) << c.name;
  }
}

TEST(LinkedStagedFile, ThatCannotBeRemovedIsNeverWrittenThrough) {
  FakeSystemServices system;
  InstallPayloadResources(system);
  AddOutsideWorld(system);
  system.folders.insert(kFolder);
  // Vertrag.txt is the fourth row, so the first three payload files are created before the
  // failure.
  system.hardLinks[Staged("Vertrag.txt")] = "C:\\Users\\u\\Documents\\Brief.txt";
  system.undeletable.insert(Staged("Vertrag.txt"));
  const auto outside = FilesOutside(system);
  try {
    RunBootstrap(system);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EFCreateError");
    EXPECT_EQ(e.Message(), "Kann Datei " + Staged("Vertrag.txt") + " nicht erstellen");
  }
  EXPECT_EQ(FilesOutside(system), outside);
  // Only the first three files reach CreateFileA; the fourth is never opened because its second
  // name could not be removed.
  EXPECT_TRUE(system.CallsNamed("CreateFileA") ==
              (std::vector<FakeCall>{{"CreateFileA", {Staged("Fennimor.ex_")}},
                                     {"CreateFileA", {Staged("Fennimor.ch_")}},
                                     {"CreateFileA", {Staged("Liesmich.txt")}}}));
  EXPECT_TRUE(system.launches.empty());
}

TEST(ClearPathForNewFile, RemovesWhatStandsThereAndLeavesAFreePathAlone) {
  struct Case {
    const char* name;
    std::function<void(FakeSystemServices&)> arrange;
    std::vector<std::string> calls;
  };
  const std::string path = Staged("Setup.lst");
  // A free path costs one attribute query; a file, a second name or a junction one removal; a
  // folder is listed and emptied inside out, each listed folder costing one FindFirstFileA, so a
  // folder holding a subfolder with a file takes two listings and three removals.
  const Case cases[] = {
      {"nothing there", [](FakeSystemServices&) {}, {"GetFileAttributesA"}},
      {"file", [&](FakeSystemServices& s) { s.files[path] = "old"; }, {"GetFileAttributesA", "RemoveEntry"}},
      {"second name", [&](FakeSystemServices& s) { s.hardLinks[path] = "C:\\Windows\\win.ini"; },
       {"GetFileAttributesA", "RemoveEntry"}},
      {"empty folder", [&](FakeSystemServices& s) { s.folders.insert(path); },
       {"GetFileAttributesA", "FindFirstFileA", "RemoveEntry"}},
      {"folder with a file and a folder",
       [&](FakeSystemServices& s) {
         s.folders.insert({path, path + "\\alt"});
         s.files[path + "\\alt\\Notiz.txt"] = "old";
       },
       {"GetFileAttributesA", "FindFirstFileA", "FindFirstFileA", "RemoveEntry", "RemoveEntry", "RemoveEntry"}},
      {"folder with a junction out of it",
       [&](FakeSystemServices& s) {
         s.folders.insert(path);
         s.links[path + "\\Dokumente"] = {"C:\\Users\\u\\Documents", true};
       },
       {"GetFileAttributesA", "FindFirstFileA", "RemoveEntry", "RemoveEntry"}},
      {"junction", [&](FakeSystemServices& s) { s.links[path] = {"C:\\Users\\u\\Documents", true}; },
       {"GetFileAttributesA", "RemoveEntry"}},
  };
  for (const Case& c : cases) {
    FakeSystemServices system;
    AddOutsideWorld(system);
    system.folders.insert(kFolder);
    c.arrange(system);
    ClearPathForNewFile(system, path);
    EXPECT_EQ(system.CallNames(), c.calls) << c.name;
    EXPECT_EQ(system.AttributesOf(path), kInvalidFileAttributes) << c.name;
    EXPECT_EQ(system.files.at("C:\\Windows\\win.ini"), "[windows]") << c.name;
    EXPECT_EQ(system.files.at("C:\\Users\\u\\Documents\\Brief.txt"), "Lieber Hans") << c.name;
    EXPECT_TRUE(system.folders.count("C:\\Users\\u\\Documents")) << c.name;
    // Removal happens at once, with no waiting or retrying.
    EXPECT_EQ(system.elapsedMs, 0u) << c.name << ": nothing waited for";
  }
}

// Folders sitting at staged names are removed with their contents and replaced by payload files;
// the junction inside Setup.exe goes without its target being touched.
TEST(ClearPathForNewFile, FoldersUnderStagedNamesGoWithWhatTheyHoldAndTheRunEndsNormally) {
  FakeSystemServices system;
  InstallPayloadResources(system);
  AddOutsideWorld(system);
  system.folders.insert({kFolder, Staged("Setup.lst"), Staged("Setup.lst\\tief"), Staged("Setup.exe"),
                         Staged("Fennimor.ex_")});
  system.files[Staged("Setup.lst\\alt.txt")] = "old";
  system.files[Staged("Setup.lst\\tief\\mehr.dll")] = "MZ";
  system.links[Staged("Setup.exe\\Dokumente")] = {"C:\\Users\\u\\Documents", true};
  const auto outside = FilesOutside(system);

  EXPECT_EQ(RunBootstrapProcess(system), kExitCodeNormal);
  EXPECT_TRUE(system.reports.empty());
  std::vector<std::string> expected = StagedFileNames();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(system, kFolder), expected);
  // Setup.lst is the sixteenth row and so holds Test16's payload; the first row's file holds
  // Test1's.
  EXPECT_EQ(system.files.at(Staged("Setup.lst")), "payload of Test16");
  EXPECT_EQ(system.files.at(Staged("Fennimor.ex_")), "payload of Test1");
  EXPECT_EQ(FilesOutside(system), outside) << "nothing through the junction";
  EXPECT_TRUE(system.folders.count("C:\\Users\\u\\Documents"));
  EXPECT_EQ(system.launches.size(), 1u);
}

TEST(ClearPathForNewFile, RaisesTheCreateErrorWhenTheEntryStays) {
  FakeSystemServices system;
  system.folders.insert(kFolder);
  system.files[Staged("Setup.lst")] = "old";
  // The entry cannot be removed, so it keeps its old content and the error is the create error for
  // that path.
  system.undeletable.insert(Staged("Setup.lst"));
  try {
    ClearPathForNewFile(system, Staged("Setup.lst"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EFCreateError");
    EXPECT_EQ(e.Message(), "Kann Datei " + Staged("Setup.lst") + " nicht erstellen");
  }
  EXPECT_EQ(system.files.at(Staged("Setup.lst")), "old");
}

// ---------------------------------------------------------------------------
// The DLL search, before everything else.

TEST(BootstrapProcess, NarrowsTheDllSearchBeforeThePlatformStartsAndBeforeAnyResource) {
  FakeSystemServices system;
  InstallPayloadResources(system);
  EXPECT_EQ(RunBootstrapProcess(system), kExitCodeNormal);
  EXPECT_TRUE(system.reports.empty());
  // The DLL search is narrowed three ways first, then the process token is read for the user SID,
  // then a mutex named with that SID is created, and only then does the platform start.
  const std::vector<FakeCall> first(system.calls.begin(), system.calls.begin() + 6);
  EXPECT_EQ(first, (std::vector<FakeCall>{{"SetDefaultDllDirectories", {"0x800"}},
                                          {"SetSearchPathMode", {"0x8001"}},
                                          {"SetDllDirectoryA", {""}},
                                          {"GetTokenInformation", {}},
                                          {"CreateMutexA", {"Local\\Setup_Fennimor-" + kUserSid}},
                                          {"StartPlatform", {}}}));
  EXPECT_EQ(system.CallsNamed("SetDefaultDllDirectories").size(), 1u);
  EXPECT_LT(FirstCall(system, "SetDefaultDllDirectories"), FirstCall(system, "FindResourceA"));
  EXPECT_EQ(system.launches.size(), 1u);
}

TEST(BootstrapProcess, GoesOnWhereTheSystemLacksSetDefaultDllDirectories) {
  FakeSystemServices system;
  InstallPayloadResources(system);
  system.hasSetDefaultDllDirectories = false;
  EXPECT_EQ(RunBootstrapProcess(system), kExitCodeNormal);
  // Without SetDefaultDllDirectories, SetSearchPathMode and SetDllDirectoryA keep their positions
  // in the call list and the run still completes.
  EXPECT_EQ(system.CallNames()[1], "SetSearchPathMode");
  EXPECT_EQ(system.CallNames()[2], "SetDllDirectoryA");
  EXPECT_EQ(system.launches.size(), 1u);
}

TEST(BootstrapProcess, ReportsWhatEscapesTheStartUpOrTheRun) {
  struct Case {
    const char* name;
    std::function<void(FakeSystemServices&)> arrange;
    std::string className;
    std::string message;
  };
  // A failed platform start-up is reported as a plain Exception, a missing resource during the run
  // as EResNotFound; each produces exactly one report.
  const Case cases[] = {
      {"platform start-up", [](FakeSystemServices& s) { s.platformStartFailure = "Kann Anwendungsfenster nicht erstellen"; },
       "Exception", "Kann Anwendungsfenster nicht erstellen"},
      {"missing resource", [](FakeSystemServices& s) { s.resources.erase("TEST7"); }, "EResNotFound",
       "Ressource Test7 nicht gefunden"},
  };
  for (const Case& c : cases) {
    FakeSystemServices system;
    InstallPayloadResources(system);
    c.arrange(system);
    EXPECT_EQ(RunBootstrapProcess(system), kExitCodeAfterReport) << c.name;
    ASSERT_EQ(system.reports.size(), 1u) << c.name;
    EXPECT_EQ(system.reports[0].className, c.className) << c.name;
    EXPECT_EQ(system.reports[0].message, c.message) << c.name;
    // Even when start-up fails, the DLL search was narrowed first, the report is the last call,
    // and no folder stays held.
    EXPECT_EQ(system.CallNames()[0], "SetDefaultDllDirectories") << c.name;
    EXPECT_EQ(system.CallNames().back(), "ReportFailure") << c.name;
    EXPECT_EQ(system.heldFolders, 0) << c.name;
  }
}

}  // namespace
