// The work file both tools write under (platform/work_file/work_file.h) and the one
// interrupt clean-up behind it (platform/work_file/interrupt_cleanup.h).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/work_file/interrupt_cleanup.h"
#include "platform/work_file/work_file.h"
#include "platform/threads/worker_threads.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void Remove(const std::string& path) { fs::remove(path); }

bool CreateNew(const std::string& path) {
  if (fs::exists(path)) return false;
  hzltest::WriteFileBytes(path, hzltest::Bytes{'w'});
  return true;
}

// Only the rename keeps the work file, under its final name; every other
// way out removes it.
TEST(WorkFile, EveryWayOutButTheRenameRemovesIt) {
  enum class End { kDestroyed, kDiscarded, kRenameFailed, kRenamed };
  struct Case {
    const char* name;
    End end;
  };
  const Case cases[] = {
      {"destroyed", End::kDestroyed},
      {"discarded", End::kDiscarded},
      {"rename failed", End::kRenameFailed},
      {"renamed", End::kRenamed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hzltest::TempDir dir;
    const std::string final = dir.File("out.bin");
    std::string work;
    {
      WorkFile file(Remove);
      ASSERT_TRUE(file.Create(dir.File(".out.bin.1.tmp"), CreateNew));
      work = file.Path();
      ASSERT_TRUE(fs::exists(work));
      if (c.end == End::kDiscarded) file.Discard();
      if (c.end == End::kRenameFailed) {
        EXPECT_FALSE(file.Publish([](const std::string&) { return false; }));
      }
      if (c.end == End::kRenamed) {
        EXPECT_TRUE(file.Publish([&](const std::string& from) {
          fs::rename(from, final);
          return true;
        }));
      }
      if (c.end != End::kDestroyed) {
        EXPECT_FALSE(file.Exists()) << "no longer the object's";
      }
    }
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(fs::exists(final), c.end == End::kRenamed);
  }
}

// A taken name makes the next number be tried; a folder that refuses ends
// the search at once.
TEST(WorkFile, NumberedNamesSkipTakenOnesAndStopWhereRefused) {
  hzltest::TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  int tries = 0;
  WorkFile file(Remove);
  ASSERT_TRUE(file.CreateNumbered(folder, "w-", ".part",
                                  [&](const std::string& path) { return ++tries >= 3 && CreateNew(path); },
                                  [](const std::string&) { return true; }));
  EXPECT_EQ(tries, 3);
  const std::string name = fs::path(file.Path()).filename().string();
  EXPECT_EQ(name.rfind("w-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 5), ".part") << name;
  tries = 0;
  WorkFile refused(Remove);
  EXPECT_FALSE(refused.CreateNumbered(folder, "w-", ".part", [&](const std::string&) { return ++tries, false; },
                                      [](const std::string&) { return false; }));
  EXPECT_EQ(tries, 1);
}

// An interrupt removes the work file, the lock and the listed files and
// folders, and ends the process by that interrupt; one that arrives while
// interrupts are held (nested too) is acted on when the outermost hold ends.
TEST(WorkFile, AnInterruptRemovesEverythingRegisteredOnceNoLongerHeld) {
  struct Case {
    const char* name;
    int signo;
    int holds;  // interrupts held this deep when the signal comes
  };
  const Case cases[] = {{"SIGTERM", SIGTERM, 0}, {"SIGINT held", SIGINT, 1}, {"SIGHUP held twice", SIGHUP, 2},
                        {"SIGPIPE", SIGPIPE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hzltest::TempDir dir;
    const std::string lock = dir.File(".out.lock"), listed = dir.File("listed"), marker = dir.File("went-on");
    const fs::path folder = dir.Path() / "made";
    fs::create_directories(folder);
    hzltest::WriteFileBytes(lock, hzltest::Bytes{'1'});
    hzltest::WriteFileBytes(listed, hzltest::Bytes{'x'});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signo, SIG_DFL);
      InstallInterruptCleanup();
      WorkFile file(Remove);
      if (!file.Create(dir.File(".out.9.tmp"), CreateNew)) _exit(3);
      SetInterruptLockPath(lock);
      SetInterruptCleanupEntries({listed}, {folder.string()});
      if (c.holds == 0) raise(c.signo);
      {
        InterruptsHeld outer;
        if (c.holds == 2) {
          InterruptsHeld inner;
          raise(c.signo);
        }
        if (c.holds == 1) raise(c.signo);
        hzltest::WriteFileBytes(marker, hzltest::Bytes{'m'});
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signo);
    EXPECT_EQ(fs::exists(marker), c.holds > 0) << "a held interrupt waits for the hold to end";
    EXPECT_FALSE(fs::exists(dir.File(".out.9.tmp")));
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_FALSE(fs::exists(listed));
    EXPECT_FALSE(fs::exists(folder));
  }
}

// An interrupt sent to the process while the main thread holds interrupts
// and workers run waits for the hold, instead of being handled on a worker.
TEST(WorkFile, AnInterruptWaitsForTheHoldWhileWorkersRun) {
  hzltest::TempDir dir;
  const std::string marker = dir.File("went-on");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGTERM, SIG_DFL);
    InstallInterruptCleanup();
    const std::thread::id main = std::this_thread::get_id();
    // Two jobs of some length on two threads: each thread takes one.
    RunOnWorkers(2, 2, [&](std::size_t) {
      if (std::this_thread::get_id() == main) {
        InterruptsHeld held;
        kill(getpid(), SIGTERM);
        usleep(300000);  // time for a worker to take the signal, were it let
        hzltest::WriteFileBytes(marker, hzltest::Bytes{'m'});
      } else {
        usleep(600000);
      }
    }, [](std::size_t) {});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(fs::exists(marker)) << "the interrupt was handled during the hold";
}

}  // namespace
