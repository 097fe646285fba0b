// mkbootstrap's building blocks: jobs on several threads, the rows'
// compression, expansion in memory, the way to OUT, the digest and the
// command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/mkbootstrap/command_line.h"
#include "compressor/hzl_compressor.h"
#include "tools/mkbootstrap/memory_expansion.h"
#include "tools/mkbootstrap/output_file.h"
#include "tools/mkbootstrap/tool_platform.h"
#include "tools/mkbootstrap/row_compression.h"
#include "tools/mkbootstrap/set_builder.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "tools/mkbootstrap/sha256.h"
#include "support/synthetic_inputs.h"
#include "platform/threads/worker_threads.h"

namespace fs = std::filesystem;

namespace {

// Runs 200 jobs at 1, 2, 4 and 64 threads and checks two rules of RunOnWorkers: each index reaches
// the work callback exactly once, and calls to the done callback never overlap, even though work
// runs on several threads at once.
TEST(WorkerThreads, EveryJobOnceAndDoneOneAtATime) {
  for (unsigned threads : {1u, 2u, 4u, 64u}) {
    SCOPED_TRACE(threads);
    constexpr size_t kJobs = 200;
    // One atomic counter per index lets work callbacks on different threads count without a lock;
    // a job handed out twice would show as 2.
    std::vector<std::atomic<int>> runs(kJobs);
    std::vector<size_t> doneOrder;  // only written inside done(), which must be serialized
    std::atomic<int> inDone{0};
    bool overlapped = false;
    RunOnWorkers(
        kJobs, threads, [&](size_t i) { runs[i]++; },
        [&](size_t i) {
          // fetch_add returns the old value, so anything but 0 means another done() call was still
          // inside this body when this one began.
          if (inDone.fetch_add(1) != 0) overlapped = true;
          doneOrder.push_back(i);
          inDone.fetch_sub(1);
        });
    for (size_t i = 0; i < kJobs; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    // Only the number of done() calls is checked, not their order, since on several threads the
    // finishing order depends on the scheduler.
    EXPECT_EQ(doneOrder.size(), kJobs);
    EXPECT_FALSE(overlapped);
  }
}

TEST(WorkerThreads, FirstFailureIsRethrownAndStopsFurtherJobs) {
  // On one thread the stop is exact: jobs 0..3 ran, nothing after the failure.
  std::atomic<size_t> started{0};
  // The counter is raised before the throw, so the failing job counts too: jobs 0, 1, 2 and 3 give
  // 4.
  const auto work = [&](size_t i) {
    started++;
    if (i == 3) throw std::runtime_error("job 3");
  };
  EXPECT_THROW(RunOnWorkers(1000, 1, work, [](size_t) {}), std::runtime_error);
  // A count above 4 would mean a job after the failing one still began on the single thread.
  EXPECT_EQ(started.load(), 4u);
  // On several, the failure still comes back to the caller (how many jobs
  // the other threads began meanwhile depends on the scheduler).
  started = 0;
  // Only the rethrow is checked here; started is not compared, because other threads may have
  // begun more jobs first.
  EXPECT_THROW(RunOnWorkers(1000, 2, work, [](size_t) {}), std::runtime_error);
  // An exception from the done callback, not only from work, also reaches the caller, and it keeps
  // its own type, std::logic_error.
  EXPECT_THROW(RunOnWorkers(5, 2, [](size_t) {}, [](size_t i) { if (i == 0) throw std::logic_error("done"); }),
               std::logic_error);
}

TEST(WorkerThreads, NoJobsIsNoWork) {
  int calls = 0;
  // With zero jobs and four threads, neither callback may be called even once.
  RunOnWorkers(0, 4, [&](size_t) { ++calls; }, [&](size_t) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_GE(HardwareThreadCount(), 1u);
}

// Compresses five rows, one of them empty, at 1 and 3 threads. Each packed result must equal one
// CompressToContainer call at kBestLevel, so the threading never changes the bytes. Each result
// must also expand back to its input.
TEST(RowCompression, SameBytesAsOneCallWhateverTheThreads) {
  // The sizes are 20000, 60000, 0, 3000 and 100, so index 1 is the largest row, which the
  // one-thread check below expects to finish first.
  const std::vector<std::vector<uint8_t>> inputs = {hzltest::MakeText(20000, 1), hzltest::MakeExecutableLike(60000, 2),
                                                    {}, hzltest::MakeNoise(3000, 3), hzltest::MakeText(100, 4)};
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    std::vector<CompressionJob> jobs;
    // The factory captures the input by reference, so inputs must outlive CompressRows. The third
    // field starts null and is the store CompressRows fills in, read back below as jobs[i].packed.
    for (const auto& in : inputs) jobs.push_back({in.size(), [&in] { return std::make_unique<MemoryBytes>(in); }, nullptr, 0});
    std::vector<size_t> finished;
    // The store factory makes a fresh in-memory store for each row. The done callback records the
    // order in which rows finish.
    CompressRows(jobs, threads, [](size_t, int) { return std::make_unique<MemoryPackedStore>(); },
                 [&](size_t j) { finished.push_back(j); });
    // The largest row goes first; on one thread it also finishes first.
    if (threads == 1) {
      EXPECT_EQ(finished.front(), 1u);
    }
    EXPECT_EQ(finished.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      // This static_cast is valid only because the factory above made every store a
      // MemoryPackedStore.
      const std::vector<uint8_t>& packed = static_cast<const MemoryPackedStore&>(*jobs[i].packed).Bytes();
      EXPECT_EQ(packed, CompressToContainer(inputs[i].data(), inputs[i].size(), kBestLevel)) << i;
      EXPECT_EQ(ExpandInMemory(packed, "row"), inputs[i]) << i;
    }
  }
}

// Builds broken variants of one valid container. Each error must contain its expected phrase and
// must begin with the name the caller passed for the resource.
TEST(MemoryExpansion, RefusesWhatTheBootstrapCouldNotExpand) {
  const std::vector<uint8_t> raw = hzltest::MakeText(5000, 9);
  const std::vector<uint8_t> packed = CompressToContainer(raw.data(), raw.size(), kBestLevel);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* text;
  };
  std::vector<uint8_t> extra = packed;
  // Three zero bytes after the stream must be reported with their exact count.
  extra.insert(extra.end(), {0, 0, 0});
  std::vector<uint8_t> oneExtra = packed;
  oneExtra.push_back(0x5A);  // taken in by the decoder's look-ahead, never used
  std::vector<uint8_t> wrongHead = packed;
  // Changing the first byte spoils the head, so the file is no longer recognised as a container.
  wrongHead[0] = '?';
  // "cut short" drops the last 20 bytes, so decoding runs out inside the stream. "head only, cut"
  // keeps 6 bytes, too few for a whole head, and is reported the same way as a wrong head.
  const Case cases[] = {
      {"cut short", std::vector<uint8_t>(packed.begin(), packed.end() - 20), "Unexpected end"},
      {"bytes after the stream", extra, "3 bytes after the end of the compressed data"},
      {"one byte after the stream", oneExtra, "1 byte after the end of the compressed data"},
      {"no head", wrongHead, "no \"!HZL\" file"},
      {"head only, cut", std::vector<uint8_t>(packed.begin(), packed.begin() + 6), "no \"!HZL\" file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ExpandInMemory(c.file, "the resource");
      // Reached only if ExpandInMemory returned instead of throwing.
      ADD_FAILURE() << "expanded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      // rfind(x, 0) == 0 is a prefix test: the message must start with the name passed in.
      EXPECT_EQ(std::string(e.what()).rfind("the resource", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(ExpandInMemory(packed, "x"), raw);
  // The value 99 is a sentinel, so the check below shows that ExpandInMemory writes 0 rather than
  // leaving the variable untouched.
  size_t trailing = 99;
  EXPECT_EQ(ExpandInMemory(packed, "x", &trailing), raw);
  EXPECT_EQ(trailing, 0u);
  // With the trailing-count pointer, the one extra byte that made the two-argument call throw is
  // accepted instead and counted as 1.
  EXPECT_EQ(ExpandInMemory(oneExtra, "x", &trailing), raw);
  EXPECT_EQ(trailing, 1u);
  // Streams of every length end exactly where the decoder stops.
  for (size_t n : {0u, 1u, 2u, 3u, 59u, 4096u, 70000u}) {
    // Lengths run from 0 to 70000. Using the length as the seed makes each input different, and
    // each must round-trip exactly.
    const std::vector<uint8_t> input = hzltest::MakeExecutableLike(n, n);
    EXPECT_EQ(ExpandInMemory(CompressToContainer(input.data(), input.size(), kBestLevel), "x"), input) << n;
  }
}

// Sorting the names makes the comparisons independent of the order in which the directory is
// iterated.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFileTest, NothingAtOutUntilCommitAndNothingLeftWithout) {
  hzltest::TempDir scratch;
  const std::string dir = scratch.File("out");
  fs::create_directory(dir);
  const std::string out = dir + "/Setup.exe";
  // An existing OUT with known content shows that nothing replaces it before Commit.
  hzltest::WriteFileBytes(out, {'o', 'l', 'd'});
  {
    // The constructor itself creates the lock and the empty work file, before anything is written.
    OutputFile file(out);
    // The lock and the (empty) work file, named by this process, at once.
    const std::string work = ".Setup.exe." + std::to_string(CurrentProcessId()) + ".tmp";
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{work, ".Setup.exe.lock", "Setup.exe"}));
    file.WriteWorkFile({1, 2, 3});
    // Writing fills the existing work file; no further entry appears.
    EXPECT_EQ(Listing(dir).size(), 3u);
    EXPECT_EQ(fs::path(file.WorkPath()).parent_path(), fs::path(dir));
    EXPECT_EQ(hzltest::ReadFileBytes(file.WorkPath()), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(hzltest::ReadFileBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
  // Leaving scope without Commit removes both the lock and the work file, and OUT keeps its old
  // bytes.
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"Setup.exe"});
  EXPECT_EQ(hzltest::ReadFileBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
  {
    OutputFile file(out);
    file.WriteWorkFile({4, 5});
    // After Commit and destruction, only OUT is left, holding the work file's bytes.
    file.Commit();
  }
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"Setup.exe"});
  EXPECT_EQ(hzltest::ReadFileBytes(out), (std::vector<uint8_t>{4, 5}));
}

TEST(OutputFileTest, RefusesWhereNothingCanBeWritten) {
  hzltest::TempDir scratch;
  fs::create_directory(scratch.File("dir"));
  struct Case {
    std::string out;
    const char* text;
  };
  // An OUT inside a missing folder and an OUT that names a folder must each make the constructor
  // throw with the reason in its message.
  const Case cases[] = {{scratch.File("absent/x.exe"), "does not exist"}, {scratch.File("dir"), "is a folder"}};
  for (const auto& c : cases) {
    try {
      OutputFile file(c.out);
      ADD_FAILURE() << c.out;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

TEST(OutputFileTest, DeviceIsWrittenInPlaceAndAFullOneFails) {
  {
    OutputFile null("/dev/null");
    // For a character device, the work file goes to the system temp folder, not beside OUT.
    EXPECT_TRUE(null.WritesIntoDevice());
    null.WriteWorkFile({1, 2, 3});
    EXPECT_EQ(fs::path(null.WorkPath()).parent_path(), fs::temp_directory_path());
    null.Commit();
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  std::string work;
  {
    OutputFile full("/dev/full");
    // A write to /dev/full fails for lack of space, so Commit has to report the failure rather
    // than ignore it.
    full.WriteWorkFile(std::vector<uint8_t>(100000, 7));
    work = full.WorkPath();
    EXPECT_THROW(full.Commit(), std::runtime_error);
  }
  // The work file is removed even when Commit failed.
  EXPECT_FALSE(fs::exists(work));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Compares Sha256Hex, as lowercase hex, with fixed digests: empty input, a short string, a 56-byte
// message that padding spreads over two 64-byte blocks, and a million bytes that run through many
// blocks.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha256Hex(std::vector<uint8_t>(c.input.begin(), c.input.end())), c.digest);
}

TEST(StubLocation, BesideTheProgramThenTheInstallTree) {
  hzltest::TempDir scratch;
  const fs::path root = scratch.File("kit");
  fs::create_directories(root / "bin");
  fs::create_directories(root / "share" / "hzl-bootstrap");
  const std::string program = (root / "bin" / "mkbootstrap").string();
  // LocateStub is called twice: once to check the exception type and once to read the message,
  // which must point to the --stub option.
  EXPECT_THROW(LocateStub(program), std::runtime_error);
  try {
    LocateStub(program);
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("--stub"), std::string::npos) << e.what();
  }
  const fs::path shared = root / "share" / "hzl-bootstrap" / kStubFileName;
  hzltest::WriteFileBytes(shared.string(), {1});
  // The expected path is normalized, so LocateStub has to return a path with no "." or ".." parts.
  EXPECT_EQ(fs::path(LocateStub(program)), shared.lexically_normal());
  const fs::path beside = root / "bin" / kStubFileName;
  hzltest::WriteFileBytes(beside.string(), {1});
  // Once a stub also sits beside the program in bin, that one is preferred over the one in the
  // install tree.
  EXPECT_EQ(fs::path(LocateStub(program)), beside.lexically_normal());
}

TEST(Identity, NothingAskedNothingAddedAndBadInputRefused) {
  // With no icon path and no version info, IdentityResources yields no entries at all.
  EXPECT_TRUE(IdentityResources("", nullptr).empty());
  hzltest::TempDir scratch;
  const std::string notIcon = scratch.File("x.ico");
  hzltest::WriteFileBytes(notIcon, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'c', 'o', 'n'});
  EXPECT_THROW(IdentityResources(notIcon, nullptr), std::runtime_error);
  EXPECT_THROW(IdentityResources(scratch.File("absent.ico"), nullptr), std::runtime_error);
  pe::VersionInfo info;
  // Setting a single string field is enough to produce exactly one entry, of the version resource
  // type.
  info.companyName = "Fennimor GmbH";
  const auto entries = IdentityResources("", &info);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, pe::ResourceName::Id(pe::kResourceTypeVersion));
  info.companyName = "\xff\xfe";  // not UTF-8
  EXPECT_THROW(IdentityResources("", &info), std::runtime_error);
}

// One command line case: a label, the arguments, and a phrase the error text must contain.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // nullptr: accepted
};

// An interrupt removes what the run has listed, files first, then the
// folders that are empty by then, and ends the process by the signal; what
// is not listed stays, and a folder still holding such a thing stays too.
TEST(InterruptCleanup, RemovesTheListedFilesThenTheirFolders) {
  namespace fs = std::filesystem;
  hzltest::TempDir dir;
  const fs::path root = dir.File("set");
  const fs::path work = root / ".work";
  // One listed file sits in the .work folder and one in the set folder itself, so both levels of
  // folder removal are exercised.
  const std::string listed[] = {(work / "Setup.lst").string(), (root / "Fennimor.ex_").string()};
  const fs::path unlisted = root / "Notiz.txt";
  // kept sits in its own folder. That folder is listed, but the file in it is not, so it must
  // survive.
  const fs::path kept = dir.File("kept") + std::string("/Eigenes.txt");
  fs::create_directories(work);
  fs::create_directories(fs::path(kept).parent_path());
  for (const fs::path& p : {fs::path(listed[0]), fs::path(listed[1]), unlisted, fs::path(kept)})
    hzltest::WriteFileBytes(p.string(), hzltest::Bytes{'x'});

  // The signal ends a forked child rather than the test runner. The parent then inspects what the
  // child's cleanup removed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An interrupt the test runner was started with ignored would stay ignored.
    for (int signo : {SIGINT, SIGTERM}) signal(signo, SIG_DFL);
    InstallInterruptCleanup();
    // The third file was never created, so a missing listed entry must not stop the others from
    // going. work is listed before root, its parent.
    SetInterruptCleanupEntries({listed[0], listed[1], (work / "not-made-yet").string()},
                               {work.string(), root.string(), fs::path(kept).parent_path().string()});
    raise(SIGINT);
    _exit(0);  // not reached: the signal ends the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFSIGNALED shows that the child ended by the signal itself, not through a normal exit.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(fs::exists(listed[0]));
  EXPECT_FALSE(fs::exists(listed[1]));
  EXPECT_FALSE(fs::exists(work)) << "an empty listed folder goes";
  EXPECT_TRUE(fs::exists(unlisted)) << "a file nobody listed stays";
  EXPECT_TRUE(fs::exists(root)) << "so does the folder holding it";
  EXPECT_TRUE(fs::exists(kept)) << "a listed folder is never emptied";
}

// Cleared lists remove nothing.
TEST(InterruptCleanup, ClearedListsRemoveNothing) {
  namespace fs = std::filesystem;
  hzltest::TempDir dir;
  const std::string file = dir.File("Setup.lst");
  hzltest::WriteFileBytes(file, hzltest::Bytes{'x'});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An interrupt the test runner was started with ignored would stay ignored.
    for (int signo : {SIGINT, SIGTERM}) signal(signo, SIG_DFL);
    InstallInterruptCleanup();
    SetInterruptCleanupEntries({file}, {dir.Path().string()});
    // The second call replaces the earlier lists rather than adding to them, so nothing is left to
    // remove.
    SetInterruptCleanupEntries({}, {});
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  // The listed file remains after SIGTERM, so a cleared list removes nothing on this signal
  // either.
  EXPECT_TRUE(fs::exists(file));
}

TEST(CommandLine, Cases) {
  // Errors are matched as substrings, so one phrase such as "--jobs" covers both a zero count and
  // a count that is not a number.
  const UsageCase cases[] = {
      {"build", {"folder", "-o", "x.exe"}, nullptr},
      {"build, options joined", {"--output=x.exe", "-j2", "folder", "--stub=s.exe"}, nullptr},
      {"identity", {"folder", "-o", "x.exe", "--icon", "a.ico", "--file-version", "1.2", "--company", "C"}, nullptr},
      {"nothing", {}, "give one PRODUCT_DIR"},
      {"no output", {"folder"}, "-o OUT.exe is needed"},
      {"two folders", {"a", "b", "-o", "x.exe"}, "give one PRODUCT_DIR"},
      {"verify without the folder", {"--verify", "x.exe"}, nullptr},
      {"verify with nothing", {"--verify"}, "--verify needs OUT.exe"},
      {"verify with three paths", {"--verify", "x.exe", "a", "b"}, "--verify needs OUT.exe"},
      {"verify with an output", {"--verify", "x.exe", "folder", "-o", "y.exe"}, "building only"},
      {"check with signing", {"--check", "folder", "--sign", "c.p12"}, "building only"},
      {"check with an icon", {"--check", "folder", "--icon", "a.ico"}, "building only"},
      {"table with a path", {"--print-table", "folder"}, "takes no path"},
      {"table format", {"--print-table", "--format", "csv"}, "markdown or tsv"},
      {"two modes", {"--verify", "--check", "a", "b"}, "choose one"},
      {"password without signing", {"folder", "-o", "x.exe", "--password-file", "pw"}, "goes with --sign"},
      {"timestamp without signing", {"folder", "-o", "x.exe", "--timestamp", "http://x"}, "goes with --sign"},
      {"both signers", {"folder", "-o", "x.exe", "--sign", "c", "--sign-command", "s {file}"}, "do not go together"},
      {"no jobs", {"folder", "-o", "x.exe", "--jobs", "0"}, "--jobs"},
      {"jobs not a number", {"folder", "-o", "x.exe", "--jobs", "two"}, "--jobs"},
      {"option without value", {"folder", "-o"}, "needs a value"},
      {"unknown option", {"folder", "-o", "x.exe", "--hzl", "h"}, "unknown option --hzl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh MkbOptions for each case keeps values from one case out of the next.
    MkbOptions o;
    const std::string error = ParseCommandLine(c.args, o);
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
    }
  }
  MkbOptions o;
  // Shows both joined forms, "-j3" and "--file-version=2.0", next to a spaced "--output o.exe".
  // Setting a file version makes WantsVersionResource true.
  ASSERT_EQ(ParseCommandLine({"-j3", "--file-version=2.0", "p", "--output", "o.exe"}, o), "");
  EXPECT_EQ(o.jobs, 3u);
  EXPECT_EQ(o.output, "o.exe");
  EXPECT_EQ(o.paths, std::vector<std::string>{"p"});
  EXPECT_TRUE(o.WantsVersionResource());
}

}  // namespace
