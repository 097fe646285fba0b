// The child process layer over real programs: sh, printf, sleep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process/child_process.h"

#include "case_name.h"

namespace {

using namespace std::chrono_literals;
using End = ChildResult::End;

std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "/child_process_" + std::to_string(getpid()) + "_" + name;
}

pid_t ReadPid(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Running, not a zombie waiting for a parent that may never reap it. A
// killed process takes a moment to go: this waits up to two seconds.
bool Alive(pid_t pid) {
  if (pid <= 0) return false;
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct RunCase {
  const char* name;
  std::vector<std::string> argv;
  End end;
  int exitCode;
  const char* output;  // exactly, or nullptr when only a part is checked
  const char* outputHolds;
};

const RunCase kRunCases[] = {
    {"exit status and both streams in order", {"sh", "-c", "echo out; echo err >&2; echo out2; exit 3"},
     End::kExited, 3, "out\nerr\nout2\n", nullptr},
    {"arguments arrive unchanged", {"printf", "[%s]", "a b", "c\"d", "", "e\\f"}, End::kExited, 0,
     "[a b][c\"d][][e\\f]", nullptr},
    {"no output", {"true"}, End::kExited, 0, "", nullptr},
    {"program not on PATH", {"no-such-program-for-the-test"}, End::kStartFailed, -1, nullptr,
     "no-such-program-for-the-test: no such program on PATH"},
    {"path that is not a program", {"/etc/passwd"}, End::kStartFailed, -1, nullptr, "/etc/passwd"},
    {"killed by a signal", {"sh", "-c", "kill -9 $$"}, End::kSignalled, 9, "", nullptr},
    {"runs past its limit", {"sleep", "30"}, End::kTimedOut, -1, "", nullptr},
};

class RunChildProcessTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunChildProcessTest, EndsAsExpected) {
  const RunCase& c = GetParam();
  const ChildResult result = RunChildProcess(c.argv, 500ms);
  EXPECT_EQ(result.end, c.end) << result.output;
  if (c.end == End::kExited || c.end == End::kSignalled) {
    EXPECT_EQ(result.exitCode, c.exitCode);
  }
  if (c.output) {
    EXPECT_EQ(result.output, c.output);
  }
  if (c.outputHolds) {
    EXPECT_NE(result.output.find(c.outputHolds), std::string::npos) << result.output;
  }
  EXPECT_EQ(result.Succeeded(), c.end == End::kExited && c.exitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunChildProcessTest, ::testing::ValuesIn(kRunCases), CaseName());

// A time limit ends what the child started too: a hook script's signer must
// not write on after the caller has given up.
TEST(RunChildProcess, TimeLimitEndsTheChildsOwnChildren) {
  const std::string pidFile = TempPath("grandchild");
  const ChildResult result =
      RunChildProcess({"sh", "-c", "sleep 30 & echo $! > '" + pidFile + "'; wait"}, 500ms);
  EXPECT_EQ(result.end, End::kTimedOut);
  const pid_t grandchild = ReadPid(pidFile);
  ASSERT_GT(grandchild, 0);
  EXPECT_FALSE(Alive(grandchild));
  unlink(pidFile.c_str());
}

// A child that exits but leaves something holding its output is not taken
// for one that hangs: its own exit status counts, and the leftover ends.
TEST(RunChildProcess, LeftoverHoldingTheOutputDoesNotTurnExitIntoTimeout) {
  const std::string pidFile = TempPath("leftover");
  const ChildResult result =
      RunChildProcess({"sh", "-c", "sleep 30 & echo $! > '" + pidFile + "'; echo done; exit 0"}, 20s);
  EXPECT_EQ(result.end, End::kExited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "done\n");
  EXPECT_FALSE(Alive(ReadPid(pidFile)));
  unlink(pidFile.c_str());
}

// An interrupt ends the child and removes what it was writing: the program
// that started it is about to end and cannot.
TEST(RunChildProcess, StopChildProcessesEndsARunningChildAndRemovesItsFile) {
  const std::string written = TempPath("written");
  std::thread stopper([] {
    std::this_thread::sleep_for(300ms);
    StopChildProcesses();
  });
  const ChildResult result = RunChildProcess({"sh", "-c", "echo part > '" + written + "'; sleep 30"}, 20s, written);
  stopper.join();
  EXPECT_EQ(result.end, End::kSignalled);
  EXPECT_FALSE(result.Succeeded());
  EXPECT_NE(access(written.c_str(), F_OK), 0);
}

TEST(RunChildProcess, LargeOutputIsReadWhileTheChildRuns) {
  // More than a pipe holds: the child would block if nobody read.
  const ChildResult result = RunChildProcess({"sh", "-c", "head -c 1000000 /dev/zero"}, 20s);
  EXPECT_EQ(result.end, End::kExited);
  EXPECT_EQ(result.output.size(), 1000000u);
}

TEST(FindProgram, SearchesPathAndChecksGivenPaths) {
  EXPECT_NE(FindProgram("sh"), "");
  EXPECT_EQ(FindProgram("sh").back(), 'h');
  EXPECT_EQ(FindProgram("no-such-program-for-the-test"), "");
  EXPECT_EQ(FindProgram("/etc/passwd"), "");  // not executable
  EXPECT_EQ(FindProgram("/"), "");            // a folder
  EXPECT_EQ(FindProgram(""), "");
  EXPECT_EQ(FindProgram("/bin/sh"), "/bin/sh");
}

}  // namespace
