// The hzl tool as its users meet it: the built binary run as a subprocess in
// a scratch folder, on files, standard input and output (files and pipes),
// FIFOs, device nodes and a terminal.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "compressor/hzl_compressor.h"
#include "format/container_head.h"
#include "support/file_bytes.h"
#include "support/synthetic_inputs.h"
#include "support/temp_dir.h"

namespace hzltest {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // exit status, -1 when the tool did not exit normally
  Bytes out;        // standard output
  std::string err;  // standard error
};

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string joined = "hzl";
  for (const std::string& a : args) joined += " " + a;
  return joined;
}

// Writes all of `bytes` to `fd` and closes it; a reader that stops early
// (EPIPE) ends the writing quietly.
void WriteAllAndClose(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

Bytes ReadAllAndClose(int fd) {
  Bytes all;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.insert(all.end(), buffer, buffer + n);
  }
  close(fd);
  return all;
}

class HzlTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

  // Runs hzl with `args` in the scratch folder, standard input from a file
  // holding `input`, standard output into a file (or into `stdoutPath`).
  RunResult Run(const std::vector<std::string>& args, const Bytes& input = {}, const char* stdoutPath = nullptr) {
    WriteFileBytes(dir_.File(".stdin"), input);
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open(dir_.File(".stdin").c_str(), O_RDONLY);
      const int out = stdoutPath ? open(stdoutPath, O_WRONLY)
                                 : open(dir_.File(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      Exec(args, in, out, -1);
    }
    RunResult r;
    r.status = Wait(pid);
    if (!stdoutPath) r.out = ReadFileBytes(dir_.File(".stdout"));
    r.err = Text(ReadFileBytes(dir_.File(".stderr")));
    for (const char* name : {".stdin", ".stdout", ".stderr"}) fs::remove(dir_.File(name));
    return r;
  }

  // The same with pipes on standard input and output, as in `a | hzl | b`.
  RunResult RunPiped(const std::vector<std::string>& args, const Bytes& input) {
    int toTool[2], fromTool[2];
    if (pipe(toTool) != 0 || pipe(fromTool) != 0) {
      ADD_FAILURE() << "no pipe";
      return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(toTool[1]);
      close(fromTool[0]);
      Exec(args, toTool[0], fromTool[1], -1);
    }
    close(toTool[0]);
    close(fromTool[1]);
    std::thread writer(WriteAllAndClose, toTool[1], std::cref(input));
    RunResult r;
    r.out = ReadAllAndClose(fromTool[0]);
    writer.join();
    r.status = Wait(pid);
    r.err = Text(ReadFileBytes(dir_.File(".stderr")));
    fs::remove(dir_.File(".stderr"));
    return r;
  }

  // Runs hzl with its standard error (and with `stdoutToo` its standard
  // output, with `stdinToo` its standard input) on a pseudo-terminal and
  // returns what appeared there.
  std::string RunOnTerminal(const std::vector<std::string>& args, int& exitStatus, bool stdoutToo = false,
                            bool stdinToo = false) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return {};
    }
    WriteFileBytes(dir_.File(".stdin"), {});
    const pid_t pid = fork();
    if (pid == 0) {
      close(master);
      const int in = stdinToo ? dup(slave) : open(dir_.File(".stdin").c_str(), O_RDONLY);
      const int out = stdoutToo ? dup(slave) : open(dir_.File(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      Exec(args, in, out, slave);
    }
    close(slave);
    std::string seen;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the tool has exited and the terminal closed
      seen.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    exitStatus = Wait(pid);
    return seen;
  }

  // Starts hzl with `args` and returns at once: standard input empty,
  // standard output and error into files (see Finish).
  pid_t Start(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(dir_.File(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      Exec(args, in, out, -1);
    }
    return pid;
  }

  // Waits for a Start-ed hzl; `r.status` is its exit status (-1 when a
  // signal ended it, and then `signal` says which).
  RunResult Finish(pid_t pid, int* signal = nullptr) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (signal) *signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    r.out = ReadFileBytes(dir_.File(".stdout"));
    r.err = Text(ReadFileBytes(dir_.File(".stderr")));
    for (const char* name : {".stdout", ".stderr"}) fs::remove(dir_.File(name));
    return r;
  }

  // Forks a child that will run hzl with `args` once its parent lets it:
  // the child stops itself first (for a tracer to attach).
  pid_t StartStopped(const std::vector<std::string>& args, std::function<void()> inChild) {
    const pid_t pid = fork();
    if (pid == 0) {
      inChild();
      raise(SIGSTOP);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(dir_.File(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      Exec(args, in, out, -1);
    }
    return pid;
  }

  // Whether RunMeddling can work here: it reads the system-call registers
  // of x86-64.
  static bool CanMeddle() {
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
  }

  // Runs hzl with `args` under ptrace and calls `meddle` once, as the tool
  // is about to make its first read of `path`: a change made then falls
  // between the tool's opening of its input and its reading, every time.
  RunResult RunMeddling(const std::vector<std::string>& args, const std::string& path,
                        const std::function<void()>& meddle) {
    const pid_t pid = StartStopped(args, [] { ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); });
    int raw = 0;
    waitpid(pid, &raw, WUNTRACED);  // stopped by its own SIGSTOP, traced or not
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) !=
        0) {
      // Tracing is not allowed here (a seccomp policy, say): end the stopped child.
      kill(pid, SIGKILL);
      Finish(pid);
      traceRefused_ = true;
      return {};
    }
    const std::string wanted = fs::canonical(path).string();
    bool meddled = false;
    int pass = 0;  // a signal to hand on
    while (!meddled) {
      ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass)));
      pass = 0;
      if (waitpid(pid, &raw, 0) != pid || !WIFSTOPPED(raw)) break;
      if (WSTOPSIG(raw) != (SIGTRAP | 0x80)) {
        if (WSTOPSIG(raw) != SIGTRAP) pass = WSTOPSIG(raw);  // SIGTRAP: the one after exec
        continue;
      }
#if defined(__x86_64__)
      struct user_regs_struct regs {};
      ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
      // On entry the kernel has put -ENOSYS where the result will go.
      const bool entry = static_cast<long long>(regs.rax) == -ENOSYS;
      const auto call = static_cast<long>(regs.orig_rax);
      if (entry && (call == SYS_read || call == SYS_pread64 || call == SYS_readv)) {
        std::error_code ec;
        const fs::path file = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(regs.rdi), ec);
        if (!ec && file.string() == wanted) {
          meddle();
          meddled = true;
        }
      }
#endif
    }
    EXPECT_TRUE(meddled) << "the tool never read " << path;
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return Finish(pid);
  }

  // Whether the system refused RunMeddling its tracing.
  bool TraceRefused() const { return traceRefused_; }

  std::string File(const std::string& name) const { return dir_.File(name); }
  void Put(const std::string& name, const Bytes& bytes) const { WriteFileBytes(dir_.File(name), bytes); }
  Bytes Get(const std::string& name) const { return ReadFileBytes(dir_.File(name)); }
  bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(dir_.File(name))); }

  // Names in the folder other than the ones given: leftovers of staged output.
  std::vector<std::string> OtherFiles(const std::vector<std::string>& known) const {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(fs::path(dir_.File("")))) {
      const std::string name = entry.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
    }
    return others;
  }

 private:
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // In the child: the given standard input and output, standard error to
  // `errFd` (-1: a file), temporary files in the scratch folder.
  [[noreturn]] void Exec(const std::vector<std::string>& args, int in, int out, int errFd) {
    if (chdir(dir_.File("").c_str()) != 0) _exit(126);
    if (errFd < 0) errFd = open(dir_.File(".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || errFd < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(errFd, 2);
    // The tool meets signals as a shell would start it, whatever this suite ignores.
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signo, SIG_DFL);
    setenv("TMPDIR", dir_.File("").c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(HZL_TOOL));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(HZL_TOOL, argv.data());
    _exit(127);
  }

  TempDir dir_;
  bool traceRefused_ = false;
};

Bytes Compressed(const Bytes& input, int level = kDefaultLevel) {
  return CompressToContainer(input.data(), input.size(), level);
}

Bytes Concatenated(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kSample = MakeText(50000, 1);

// --- exit status and usage ----------------------------------------------------------

TEST_F(HzlTool, ExitStatusTellsSuccessErrorAndWarning) {
  Put("plain.txt", kSample);
  Put("packed.hz_", Compressed(kSample));
  Put("trailing.hz_", Concatenated(Compressed(kSample), {'x'}));
  Put("noextension", kSample);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{"-9", "plain.txt", "-o", "new.hzl"}, 0},
      {{"-d", "packed.hz_", "-o", "new.txt"}, 0},
      {{"-l", "packed.hz_"}, 0},
      {{"-t", "packed.hz_"}, 0},
      {{"-dc", "trailing.hz_"}, 2},
      {{"-t", "trailing.hz_"}, 1},
      {{"missing.txt"}, 1},
      {{"-d", "missing.hz_", "-o", "x"}, 1},
      {{"-d", "plain.txt", "-o", "y"}, 1},
      {{"-t", "plain.txt"}, 1},
      {{"-l", "missing.hz_"}, 1},
      {{"noextension"}, 1},
      {{"-d", "packed.hz_"}, 1},
      {{"-dc", "trailing.hz_", "missing.hz_"}, 1},  // an error outranks a warning
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << Joined(c.args) << "\n" << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.err.rfind("hzl: ", 0), 0u) << Joined(c.args) << ": " << r.err;
    }
  }
}

// A usage error: one line saying what, one pointing to --help, status 1 as gzip's.
TEST_F(HzlTool, UsageErrorsSayWhatAndPointToHelp) {
  Put("plain.txt", kSample);
  const std::vector<std::string> cases[] = {
      {"-x", "plain.txt"},          {"--bogus", "plain.txt"},   {"plain.txt", "-o"},
      {"-d", "-l", "plain.txt"},    {"-l", "a", "-o", "b"},     {"-t", "-3", "a"},
      {"a.txt", "b.txt", "-o", "c"}, {"-c", "-o", "x", "a.txt"}, {"--stdout=yes", "a.txt"},
  };
  for (const auto& args : cases) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 1) << Joined(args);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << Joined(args) << ":\n" << r.err;
    EXPECT_EQ(r.err.rfind("hzl: ", 0), 0u) << r.err;
    EXPECT_TRUE(Contains(r.err, "\nTry 'hzl --help' for more information.\n")) << r.err;
  }
}

// Every option, as --help and the manual page name it (short, long).
struct OptionNames {
  const char* shortName;
  const char* longName;
};
constexpr OptionNames kEveryOption[] = {
    {"-c", "--stdout"}, {"-d", "--decompress"}, {"-f", "--force"}, {"-k", "--keep"},  {"-l", "--list"},
    {"-o", "--output"}, {"-q", "--quiet"},      {"-t", "--test"},  {"-v", "--verbose"}, {"-1", "--fast"},
    {"-9", "--best"},   {"-h", "--help"},       {"-V", "--version"},
};

// The manual page's text with roff's escapes for "-" taken out.
std::string ManualPage() {
  const Bytes raw = ReadFileBytes(std::string(HZL_SOURCE_DIR) + "/docs/man/hzl.1");
  std::string text;
  for (size_t k = 0; k < raw.size(); ++k) {
    if (raw[k] == '\\' && k + 1 < raw.size() && raw[k + 1] == '-') continue;
    text.push_back(static_cast<char>(raw[k]));
  }
  return text;
}

TEST_F(HzlTool, HelpAndManualPageNameEveryOptionAndTheNamingRule) {
  const RunResult r = Run({"--help"});
  ASSERT_EQ(r.status, 0);
  const std::string help = Text(r.out);
  const std::string manual = ManualPage();
  for (const OptionNames& option : kEveryOption) {
    EXPECT_TRUE(Contains(help, std::string(option.shortName) + ", " + option.longName)) << option.longName;
    EXPECT_TRUE(Contains(manual, option.shortName)) << option.shortName;
    EXPECT_TRUE(Contains(manual, option.longName)) << option.longName;
    // What --help names, the tool takes.
    EXPECT_NE(Run({option.longName == std::string("--output") ? "--output=x" : option.longName, "--help"}).status, 1)
        << option.longName;
  }
  for (const std::string& text : {help, manual}) {
    EXPECT_TRUE(Contains(text, "NAME.ex_")) << text;
    EXPECT_TRUE(Contains(text, "does not say what its last letter was")) << text;
    // FIFOs are read as the tool reads them: without -f.
    EXPECT_TRUE(Contains(text, "A FIFO named as FILE is read without -f")) << text;
    EXPECT_FALSE(Contains(text, "device or FIFO named as FILE")) << text;
  }
  EXPECT_TRUE(Contains(help, "default -" + std::to_string(kDefaultLevel))) << help;
}

// --- compressing and expanding ---------------------------------------------------

TEST_F(HzlTool, CompressesWhatTheLibraryWouldAtEachLevel) {
  Put("plain.txt", kSample);
  struct Case {
    std::vector<std::string> args;
    int level;
  };
  const Case cases[] = {
      {{"-1c", "plain.txt"}, 1},       {{"--fast", "-c", "plain.txt"}, 1},
      {{"-c", "plain.txt"}, kDefaultLevel}, {{"-9", "--stdout", "plain.txt"}, 9},
      {{"--best", "plain.txt", "-o", "-"}, 9},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Compressed(kSample, c.level)) << Joined(c.args);
  }
}

TEST_F(HzlTool, NamesOutputsByTheStatedRules) {
  Put("Setup.exe", kSample);
  ASSERT_EQ(Run({"Setup.exe"}).status, 0);
  EXPECT_EQ(Get("Setup.ex_"), Compressed(kSample));
  EXPECT_EQ(Get("Setup.exe"), kSample) << "the input is kept";

  // NAME.hzl expands to NAME; NAME.ex_ cannot, and says how to go on.
  Put("data.bin.hzl", Compressed(kSample));
  ASSERT_EQ(Run({"-d", "data.bin.hzl"}).status, 0);
  EXPECT_EQ(Get("data.bin"), kSample);
  const RunResult r = Run({"-d", "Setup.ex_"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "hzl: Setup.ex_: cannot tell the expanded name")) << r.err;
  EXPECT_TRUE(Contains(r.err, "-o OUT")) << r.err;

  Put("noextension", kSample);
  const RunResult none = Run({"noextension"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Contains(none.err, "use -o OUT or -c")) << none.err;
}

TEST_F(HzlTool, StandardInputAndOutputOnEitherSide) {
  const Bytes packed = Compressed(kSample);
  Put("plain.txt", kSample);
  Put("packed.hz_", packed);
  struct Case {
    std::vector<std::string> args;
    const Bytes* stdinBytes;  // nullptr: none
    const char* outFile;      // nullptr: standard output
    const Bytes* expected;
  };
  const Case cases[] = {
      {{}, &kSample, nullptr, &packed},  // filter mode
      {{"-"}, &kSample, nullptr, &packed},
      {{"-", "-o", "fromstdin.hz_"}, &kSample, "fromstdin.hz_", &packed},
      {{"-c", "plain.txt"}, nullptr, nullptr, &packed},
      {{"-d"}, &packed, nullptr, &kSample},  // filter mode
      {{"-d", "packed.hz_", "-o", "a.txt"}, nullptr, "a.txt", &kSample},
      {{"-d", "-", "-o", "b.txt"}, &packed, "b.txt", &kSample},
      {{"-d", "packed.hz_", "-o", "-"}, nullptr, nullptr, &kSample},
      {{"-dc", "packed.hz_"}, nullptr, nullptr, &kSample},
      {{"--decompress", "--stdout", "packed.hz_"}, nullptr, nullptr, &kSample},
      {{"-d", "-"}, &packed, nullptr, &kSample},
  };
  for (const Case& c : cases) {
    const Bytes input = c.stdinBytes ? *c.stdinBytes : Bytes{};
    for (const bool piped : {false, true}) {
      if (piped && c.outFile) continue;
      const RunResult r = piped ? RunPiped(c.args, input) : Run(c.args, input);
      ASSERT_EQ(r.status, 0) << Joined(c.args) << (piped ? " (pipes)" : "") << "\n" << r.err;
      EXPECT_EQ(c.outFile ? Get(c.outFile) : r.out, *c.expected) << Joined(c.args) << (piped ? " (pipes)" : "");
      if (c.outFile) fs::remove(File(c.outFile));
    }
  }
}

// Many 32 KB blocks each way through pipes, in both directions (the spool's
// move to a temporary file is shown by its own tests).
TEST_F(HzlTool, LargeStreamsThroughPipes) {
  const Bytes large = MakeExecutableLike(3u << 20, 7);
  const RunResult packed = RunPiped({"-1"}, large);
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, Compressed(large, 1));
  EXPECT_EQ(OtherFiles({}), std::vector<std::string>{}) << "the spool file is gone";
  const RunResult expanded = RunPiped({"-d"}, packed.out);
  ASSERT_EQ(expanded.status, 0) << expanded.err;
  EXPECT_TRUE(expanded.out == large);
}

TEST_F(HzlTool, HandlesSeveralFilesEachOnItsOwn) {
  const Bytes other = MakeText(30000, 9);
  Put("a.txt", kSample);
  Put("b.txt", other);
  RunResult r = Run({"a.txt", "missing.txt", "b.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "hzl: missing.txt: not found")) << r.err;
  EXPECT_EQ(Get("a.tx_"), Compressed(kSample));
  EXPECT_EQ(Get("b.tx_"), Compressed(other));

  r = Run({"-dc", "a.tx_", "b.tx_"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Concatenated(kSample, other));
  r = Run({"-t", "a.tx_", "b.tx_"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "-t is silent without -v";
  r = Run({"-tv", "a.tx_", "b.tx_"});
  EXPECT_EQ(r.err, "a.tx_: OK\nb.tx_: OK\n");
}

TEST_F(HzlTool, OutputsKeepTheInputsTimeAndMode) {
  Put("plain.txt", kSample);
  const auto past = fs::last_write_time(File("plain.txt")) - std::chrono::hours(24 * 400);
  fs::last_write_time(File("plain.txt"), past);
  fs::permissions(File("plain.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Run({"plain.txt"}).status, 0);
  ASSERT_EQ(Run({"-d", "plain.tx_", "-o", "back.txt"}).status, 0);
  for (const char* name : {"plain.tx_", "back.txt"}) {
    EXPECT_EQ(fs::last_write_time(File(name)), past) << name;
    EXPECT_EQ(fs::status(File(name)).permissions(), fs::status(File("plain.txt")).permissions()) << name;
  }
  // From standard input there is nothing to copy: a new file's usual mode.
  ASSERT_EQ(Run({"-d", "-", "-o", "new.txt"}, Get("plain.tx_")).status, 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(static_cast<unsigned>(fs::status(File("new.txt")).permissions()), 0666u & ~static_cast<unsigned>(mask));
}

TEST_F(HzlTool, ExpandsTheReferenceStreams) {
  for (const char* name : {"words.txt", "binary.bin", "empty.bin", "tiny.bin", "far.bin"}) {
    const std::string source = std::string(HZL_GOLDEN_DIR) + "/" + name;
    const RunResult r = Run({"-dc", source + ".hzl"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ReadFileBytes(source)) << name;
  }
}

// --- outputs: never clobbering, never replacing what is not a file ----------------------

TEST_F(HzlTool, LeavesAnExistingOutputAloneWithoutForce) {
  const Bytes packed = Compressed(kSample);
  const Bytes old = {'o', 'l', 'd'};
  Put("plain.txt", kSample);
  Put("packed.hz_", packed);
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const Bytes* replacement;
  };
  const Case cases[] = {
      {{"plain.txt", "-o", "out"}, "out", &packed},
      {{"plain.txt"}, "plain.tx_", &packed},
      {{"-d", "packed.hz_", "-o", "out"}, "out", &kSample},
      {{"-d", "-", "-o", "out"}, "out", &kSample},
  };
  for (const Case& c : cases) {
    Put(c.out, old);
    const bool fromStdin = std::find(c.args.begin(), c.args.end(), "-") != c.args.end();
    RunResult r = Run(c.args, fromStdin ? packed : Bytes{});
    EXPECT_EQ(r.status, 1) << Joined(c.args);
    EXPECT_TRUE(Contains(r.err, std::string(c.out) + ": already exists (use -f")) << r.err;
    EXPECT_EQ(Get(c.out), old) << Joined(c.args);

    std::vector<std::string> forced = c.args;
    forced.insert(forced.begin(), "-f");
    r = Run(forced, fromStdin ? packed : Bytes{});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Get(c.out), *c.replacement) << Joined(c.args);
    fs::remove(File(c.out));
  }
  // Its own input as the output: refused even with -f, the input intact.
  const RunResult self = Run({"-f", "-d", "packed.hz_", "-o", "packed.hz_"});
  EXPECT_EQ(self.status, 1);
  EXPECT_TRUE(Contains(self.err, "is the input file itself")) << self.err;
  EXPECT_EQ(Get("packed.hz_"), packed);
}

TEST_F(HzlTool, ForceReplacesALinkItselfNotWhatItPointsTo) {
  const Bytes target = {'t', 'a', 'r', 'g', 'e', 't'};
  Put("target.txt", target);
  Put("packed.hz_", Compressed(kSample));
  fs::create_symlink("target.txt", File("link.txt"));
  RunResult r = Run({"-d", "packed.hz_", "-o", "link.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::is_symlink(File("link.txt")));
  r = Run({"-f", "-d", "packed.hz_", "-o", "link.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(File("link.txt")));
  EXPECT_EQ(Get("link.txt"), kSample);
  EXPECT_EQ(Get("target.txt"), target);
}

// Devices, made in the scratch folder; creating them needs root (CI runs the
// tests as root).
class HzlToolDevices : public HzlTool {
 protected:
  // A character device node `name` with the numbers of `like` (/dev/null...).
  bool MakeDeviceLike(const std::string& name, const char* like) {
    struct stat info {};
    if (stat(like, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    return mknod(File(name).c_str(), S_IFCHR | 0666, info.st_rdev) == 0;
  }
};

TEST_F(HzlToolDevices, WritesADeviceInPlaceAndNeverReplacesIt) {
  if (!MakeDeviceLike("null", "/dev/null") || !MakeDeviceLike("full", "/dev/full"))
    GTEST_SKIP() << "cannot create device nodes here (mknod needs root): " << std::strerror(errno);
  Put("packed.hz_", Compressed(kSample));
  Put("plain.txt", kSample);
  struct Case {
    std::vector<std::string> args;
    const char* device;
    int status;
  };
  const Case cases[] = {
      {{"-d", "packed.hz_", "-o", "null"}, "null", 0},
      {{"-f", "-d", "packed.hz_", "-o", "null"}, "null", 0},
      {{"-f", "plain.txt", "-o", "null"}, "null", 0},
      {{"-d", "packed.hz_", "-o", "full"}, "full", 1},
      {{"-f", "-d", "packed.hz_", "-o", "full"}, "full", 1},
      {{"-f", "plain.txt", "-o", "full"}, "full", 1},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << Joined(c.args) << "\n" << r.err;
    struct stat info {};
    ASSERT_EQ(lstat(File(c.device).c_str(), &info), 0) << Joined(c.args);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << Joined(c.args) << ": the device node was replaced";
    if (c.status == 1) {
      EXPECT_TRUE(Contains(r.err, std::string(c.device) + ": write error")) << r.err;
    }
    EXPECT_EQ(OtherFiles({"packed.hz_", "plain.txt", "null", "full"}), std::vector<std::string>{});
  }
}

TEST_F(HzlTool, WritesAFifoInPlace) {
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0) << std::strerror(errno);
  Put("packed.hz_", Compressed(kSample));
  Bytes received;
  std::thread reader([&] {
    const int fd = open(File("fifo").c_str(), O_RDONLY);
    if (fd >= 0) received = ReadAllAndClose(fd);
  });
  const RunResult r = Run({"-f", "-d", "packed.hz_", "-o", "fifo"});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received, kSample);
  struct stat info {};
  ASSERT_EQ(lstat(File("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
}

TEST_F(HzlTool, ReadsAFifo) {
  ASSERT_EQ(mkfifo(File("fifo.hzl").c_str(), 0600), 0) << std::strerror(errno);
  const Bytes packed = Compressed(kSample);
  std::thread writer([&] {
    const int fd = open(File("fifo.hzl").c_str(), O_WRONLY);
    if (fd >= 0) WriteAllAndClose(fd, packed);
  });
  const RunResult r = Run({"-dc", "fifo.hzl"});
  writer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kSample);
}

// Inputs an expansion must fail on.
std::vector<std::pair<std::string, Bytes>> BadInputs() {
  const Bytes packed = Compressed(kSample);
  return {
      {"not compressed", kSample},
      {"three bytes", {'!', 'H', 'Z'}},
      {"signature alone", {'!', 'H', 'Z', 'L', 0x10}},
      {"stream cut in half", Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2))},
      {"head alone", Bytes(packed.begin(), packed.begin() + 8)},
  };
}

TEST_F(HzlTool, FailedExpansionLeavesNoOutputAndKeepsAnOldOne) {
  const Bytes old = {'k', 'e', 'e', 'p'};
  for (const auto& [what, bad] : BadInputs()) {
    SCOPED_TRACE(what);
    Put("bad.hz_", bad);
    for (const bool fromStdin : {false, true}) {
      const std::string in = fromStdin ? "-" : "bad.hz_";
      const Bytes stdinBytes = fromStdin ? bad : Bytes{};

      RunResult r = Run({"-d", in, "-o", "new.out"}, stdinBytes);
      EXPECT_EQ(r.status, 1) << in;
      EXPECT_FALSE(Exists("new.out")) << in;

      Put("old.out", old);
      r = Run({"-d", "-f", in, "-o", "old.out"}, stdinBytes);
      EXPECT_EQ(r.status, 1) << in;
      EXPECT_EQ(Get("old.out"), old) << in;

      EXPECT_EQ(OtherFiles({"bad.hz_", "old.out"}), std::vector<std::string>{}) << in;
    }
  }
}

// Writes `bytes` into the FIFO `path` in two parts, calling `between` after
// the first. The first part is far larger than a pipe holds, so the write
// returns only once the reader has taken most of it: the tool is then past
// every check it makes before its work.
void FeedFifoInTwoParts(const std::string& path, const Bytes& bytes, const std::function<void()>& between) {
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open the FIFO: " << std::strerror(errno);
    return;
  }
  const size_t half = bytes.size() / 2;
  size_t done = 0;
  while (done < half) {
    const ssize_t n = write(fd, bytes.data() + done, half - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  between();
  WriteAllAndClose(fd, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(done), bytes.end()));
}

// Another program's file that appears under the output's name while hzl is
// at work is never replaced without -f; with -f it is, as any old file.
TEST_F(HzlTool, NeverReplacesAFileThatAppearsWhileItWorks) {
  const Bytes large = MakeExecutableLike(3u << 20, 11);
  const Bytes packed = Compressed(large, 1);
  ASSERT_GT(packed.size(), size_t{1} << 20) << "the first part must be far more than a pipe holds";
  const Bytes other = {'o', 't', 'h', 'e', 'r'};
  struct Case {
    std::vector<std::string> args;
    const Bytes* fed;
    const Bytes* result;
    bool force;
  };
  const Case cases[] = {
      {{"-d", "fifo", "-o", "new.out"}, &packed, &large, false},
      {{"-f", "-d", "fifo", "-o", "new.out"}, &packed, &large, true},
      {{"-1", "fifo", "-o", "new.out"}, &large, &packed, false},
      {{"-1", "-f", "fifo", "-o", "new.out"}, &large, &packed, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0) << std::strerror(errno);
    const pid_t pid = Start(c.args);
    FeedFifoInTwoParts(File("fifo"), *c.fed, [&] { Put("new.out", other); });
    const RunResult r = Finish(pid);
    if (c.force) {
      EXPECT_EQ(r.status, 0) << Joined(c.args) << "\n" << r.err;
      EXPECT_TRUE(Get("new.out") == *c.result) << Joined(c.args);
    } else {
      EXPECT_EQ(r.status, 1) << Joined(c.args);
      EXPECT_EQ(r.err, "hzl: new.out: already exists (use -f to replace it)\n") << Joined(c.args);
      EXPECT_EQ(Get("new.out"), other) << Joined(c.args) << ": the other program's file was replaced";
    }
    EXPECT_EQ(OtherFiles({"fifo", "new.out"}), std::vector<std::string>{}) << Joined(c.args);
    fs::remove(File("fifo"));
    fs::remove(File("new.out"));
  }
}

// A scratch folder of its own on tmpfs, which holds times other file systems
// cannot.
class TmpfsFolder {
 public:
  TmpfsFolder() {
    std::string pattern = "/dev/shm/hzl-tool-XXXXXX";
    if (fs::is_directory("/dev/shm") && mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TmpfsFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Sets the modification time of `path` in whole seconds since 1970.
bool SetTime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

int64_t TimeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtim.tv_sec) : -1;
}

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0;
}

// Whether the file system of `folder` keeps `seconds` as a file's time.
bool FolderHoldsTime(const std::string& folder, int64_t seconds) {
  const std::string probe = folder + "/.time-probe";
  WriteFileBytes(probe, {});
  const bool held = SetTime(probe, seconds) && TimeOf(probe) == seconds;
  fs::remove(probe);
  return held;
}

// The mode is the input's whatever becomes of the time; a time the output
// cannot hold is a warning, never a silent change.
TEST_F(HzlTool, KeepsTheModeWhenTheTimeCannotBeKept) {
  const TmpfsFolder tmpfs;
  if (tmpfs.Path().empty()) GTEST_SKIP() << "no tmpfs at /dev/shm";
  constexpr int64_t kYear2500 = 16725225600;
  ASSERT_TRUE(FolderHoldsTime(tmpfs.Path(), kYear2500)) << "tmpfs should hold any time";
  struct Case {
    const char* what;
    std::string outFolder;
  };
  const Case cases[] = {
      {"output on tmpfs", tmpfs.Path()},
      {"output on the scratch folder's file system", File("")},
  };
  const std::string input = tmpfs.Path() + "/far.txt";
  const std::string packedInput = tmpfs.Path() + "/far.hz_";
  WriteFileBytes(packedInput, Compressed(kSample));
  WriteFileBytes(input, kSample);
  for (const std::string& in : {input, packedInput}) {
    ASSERT_EQ(chmod(in.c_str(), 0600), 0);
    ASSERT_TRUE(SetTime(in, kYear2500));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool holds = FolderHoldsTime(c.outFolder, kYear2500);
    const std::string outputs[] = {c.outFolder + "/out.tx_", c.outFolder + "/back.txt"};
    const RunResult runs[] = {Run({input, "-o", outputs[0]}), Run({"-d", packedInput, "-o", outputs[1]})};
    for (int k = 0; k < 2; ++k) {
      const std::string& out = outputs[k];
      ASSERT_TRUE(fs::exists(out)) << out << "\n" << runs[k].err;
      EXPECT_EQ(ModeOf(out), 0600u) << out;
      if (holds) {
        EXPECT_EQ(runs[k].status, 0) << runs[k].err;
        EXPECT_EQ(TimeOf(out), kYear2500) << out;
      } else {
        EXPECT_EQ(runs[k].status, 2) << runs[k].err;
        EXPECT_TRUE(Contains(runs[k].err, "hzl: " + out + ": modification time not kept")) << runs[k].err;
      }
      fs::remove(out);
    }
  }
}

// A symbolic link to a device, FIFO or socket is written through, in place,
// with or without -f; a link to a file or to nothing is replaced only with -f.
TEST_F(HzlTool, WritesThroughALinkToWhatIsWrittenInPlace) {
  Put("packed.hz_", Compressed(kSample));
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0) << std::strerror(errno);
  fs::create_directory(File("folder"));
  struct Case {
    const char* link;
    const char* target;
    bool force;
    int status;
    bool linkStays;
    bool throughFifo;  // the expanded bytes arrive at the FIFO
  };
  const Case cases[] = {
      {"null-link", "/dev/null", false, 0, true, false},
      {"null-link", "/dev/null", true, 0, true, false},
      {"fifo-link", "fifo", false, 0, true, true},
      {"fifo-link", "fifo", true, 0, true, true},
      {"dangling", "nowhere", false, 1, true, false},
      {"dangling", "nowhere", true, 0, false, false},
      {"folder-link", "folder", true, 1, true, false},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.link) + (c.force ? " with -f" : "");
    fs::create_symlink(c.target, File(c.link));
    Bytes received;
    std::thread reader;
    if (c.throughFifo) {
      reader = std::thread([&] {
        const int fd = open(File("fifo").c_str(), O_RDONLY);
        if (fd >= 0) received = ReadAllAndClose(fd);
      });
    }
    std::vector<std::string> args = {"-d", "packed.hz_", "-o", c.link};
    if (c.force) args.insert(args.begin(), "-f");
    const RunResult r = Run(args);
    if (reader.joinable()) {
      // A tool that never opened the FIFO leaves the reader waiting for a writer.
      const int unblock = open(File("fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (unblock >= 0) close(unblock);
      reader.join();
    }
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    EXPECT_EQ(fs::is_symlink(File(c.link)), c.linkStays) << what;
    if (c.throughFifo) {
      EXPECT_EQ(received, kSample) << what;
    }
    if (c.status == 0 && !c.linkStays) {
      EXPECT_EQ(Get(c.link), kSample) << what;
    }
    EXPECT_EQ(OtherFiles({"packed.hz_", "fifo", "folder", c.link}), std::vector<std::string>{}) << what;
    fs::remove(File(c.link));
  }
  // The common idiom, into a pipe.
  const RunResult piped = RunPiped({"-d", "-", "-o", "/dev/stdout"}, Compressed(kSample));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, kSample);
  fs::create_symlink("/dev/stdout", File("stdout-link"));
  const RunResult forced = RunPiped({"-f", "-d", "-", "-o", "stdout-link"}, Compressed(kSample));
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, kSample);
  EXPECT_TRUE(fs::is_symlink(File("stdout-link")));
  // Standard output a regular file, as `> file` makes it: written into that
  // file, with or without -f, and the link stays a link.
  for (const bool force : {false, true}) {
    std::vector<std::string> args = {"-d", "packed.hz_", "-o", "stdout-link"};
    if (force) args.insert(args.begin(), "-f");
    const RunResult toFile = Run(args);
    EXPECT_EQ(toFile.status, 0) << force << "\n" << toFile.err;
    EXPECT_EQ(toFile.out, kSample) << force;
    EXPECT_TRUE(fs::is_symlink(File("stdout-link"))) << force;
  }
}

// Interrupted runs leave nothing behind: each of these signals removes the
// work file, and the tool still ends as the signal ends it.
TEST_F(HzlTool, InterruptsLeaveNoWorkFile) {
  const Bytes packed = Compressed(MakeExecutableLike(3u << 20, 5), 1);
  for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signo));
    ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0) << std::strerror(errno);
    const pid_t pid = Start({"-d", "fifo", "-o", "out"});
    int ended = 0;
    FeedFifoInTwoParts(File("fifo"), packed, [&] {
      // The work file is there once expanded bytes have been written.
      for (int wait = 0; wait < 1000 && OtherFiles({"fifo"}).empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_FALSE(OtherFiles({"fifo"}).empty()) << "no work file appeared";
      kill(pid, signo);
      Finish(pid, &ended);
    });
    EXPECT_EQ(ended, signo) << "the tool did not end by the signal";
    EXPECT_EQ(OtherFiles({"fifo"}), std::vector<std::string>{});
    fs::remove(File("fifo"));
  }
}

// Text the tool writes through the C library (--help, --version, -l) fails
// as loudly as compressed data when it cannot be written.
TEST_F(HzlTool, ReportsOutputThatCouldNotBeWritten) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Put("plain.txt", kSample);
  Put("packed.hz_", Compressed(kSample));
  const std::vector<std::string> cases[] = {
      {"--help"}, {"--version"}, {"-l", "packed.hz_"}, {"-c", "plain.txt"}, {"-dc", "packed.hz_"},
  };
  for (const auto& args : cases) {
    const RunResult r = Run(args, {}, "/dev/full");
    EXPECT_EQ(r.status, 1) << Joined(args);
    EXPECT_TRUE(Contains(r.err, "hzl: standard output: write error: " + std::string(std::strerror(ENOSPC)) + "\n"))
        << Joined(args) << ": " << r.err;
  }
}

// The system's reason follows the tool's own words.
TEST_F(HzlTool, SaysTheSystemsReason) {
  Put("plain.txt", kSample);
  Put("packed.hz_", Compressed(kSample));
  fs::create_symlink("loop", File("loop"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"plain.txt", "-o", "missing/out"},
       "hzl: missing/out: cannot be created: " + std::string(std::strerror(ENOENT))},
      {{"-d", "packed.hz_", "-o", "/dev/full"}, "hzl: /dev/full: write error: " + std::string(std::strerror(ENOSPC))},
      {{"-t", "loop"}, "hzl: loop: cannot be opened: " + std::string(std::strerror(ELOOP))},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1) << Joined(c.args);
    EXPECT_EQ(r.err, c.message + "\n") << Joined(c.args);
  }
}

// The work file's name is short whatever the output is called, so any name
// the file system takes can be written.
TEST_F(HzlTool, WritesNamesAsLongAsTheFileSystemTakes) {
  constexpr size_t kLongestName = 255;
  const std::string stem(kLongestName - 4, 'n');
  Put(stem + ".txt", kSample);
  RunResult r = Run({stem + ".txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Get(stem + ".tx_"), Compressed(kSample));
  r = Run({"-f", "-d", stem + ".tx_", "-o", stem + ".txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Get(stem + ".txt"), kSample);
  const std::string packedName = std::string(kLongestName - 4, 'm') + ".hzl";
  Put(packedName, Compressed(kSample));
  r = Run({"-d", packedName});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Get(packedName.substr(0, packedName.size() - 4)), kSample);
  EXPECT_EQ(OtherFiles({stem + ".txt", stem + ".tx_", packedName, packedName.substr(0, packedName.size() - 4)}),
            std::vector<std::string>{});
}

// An input that grows or is written while it is read is compressed as it
// was at the start, with a warning naming it (exit 2). One that shrinks
// cannot be: the head already declares its old size, so the run fails
// naming it (exit 1). Never in silence.
TEST_F(HzlTool, WarnsOfAnInputThatChangesWhileRead) {
  if (!CanMeddle()) GTEST_SKIP() << "the system-call tracing here is for x86-64";
  const Bytes large = MakeText(4u << 20, 21);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    const char* message;
    int status;
  };
  const Case cases[] = {
      {"shrinks", [&](const std::string& p) { fs::resize_file(p, large.size() / 50); },
       ": file size changed while zipping\n", 1},
      {"grows",
       [&](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY | O_APPEND);
         if (fd >= 0) WriteAllAndClose(fd, Bytes(1000, 'x'));
       },
       ": file size changed while zipping\n", 2},
      {"is written in place",
       [&](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY);
         if (fd >= 0) WriteAllAndClose(fd, Bytes(1000, 'y'));
       },
       ": file changed while zipping\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("input.txt", large);
    ASSERT_TRUE(SetTime(File("input.txt"), 1000000000));  // so that a write now is a change of time
    const RunResult r = RunMeddling({"-1c", "input.txt"}, File("input.txt"), [&] { c.change(File("input.txt")); });
    if (TraceRefused()) GTEST_SKIP() << "this system does not allow tracing a child (ptrace)";
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, std::string("hzl: input.txt") + c.message);
    if (c.status == 2) {
      ContainerHead head;
      ASSERT_TRUE(ParseContainerHead(r.out.data(), r.out.size(), head)) << "the output is written all the same";
      EXPECT_EQ(head.ExpandedSize(), large.size()) << "as large as the input was at the start";
    }
  }
  // An input left alone says nothing.
  Put("input.txt", large);
  const RunResult calm = RunMeddling({"-1c", "input.txt"}, File("input.txt"), [] {});
  EXPECT_EQ(calm.status, 0) << calm.err;
  EXPECT_EQ(calm.out, Compressed(large, 1));
}

// --- inputs that are not what they should be ---------------------------------------------

TEST_F(HzlTool, SaysWhatIsWrongInItsOwnVoice) {
  const Bytes packed = Compressed(kSample);
  Put("plain.txt", kSample);
  Put("packed.hz_", packed);
  Put("cut.hz_", Bytes(packed.begin(), packed.end() - 100));
  Put("headcut.hz_", Bytes(packed.begin(), packed.begin() + 6));
  fs::create_directory(File("folder"));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"missing.txt"}, "hzl: missing.txt: not found\n"},
      {{"-t", "missing.hz_"}, "hzl: missing.hz_: not found\n"},
      {{"-dc", "plain.txt"}, "hzl: plain.txt: not a compressed file\n"},
      {{"-l", "plain.txt"}, "hzl: plain.txt: not a compressed file\n"},
      {{"-t", "cut.hz_"}, "hzl: cut.hz_: cut short (stream ends before the declared size)\n"},
      {{"-dc", "cut.hz_"}, "hzl: cut.hz_: cut short (stream ends before the declared size)\n"},
      {{"-t", "headcut.hz_"}, "hzl: headcut.hz_: cut short (stream ends before the declared size)\n"},
      {{"-c", "packed.hz_"}, "hzl: packed.hz_: already compressed (use -f)\n"},
      {{"folder"}, "hzl: folder: is a directory\n"},
      {{"-t", "folder"}, "hzl: folder: is a directory\n"},
      {{"-l", "folder"}, "hzl: folder: is a directory\n"},
      {{"-dc", "folder"}, "hzl: folder: is a directory\n"},
      {{"-c", "/dev/zero"}, "hzl: /dev/zero: not a regular file (use -f to read it anyway)\n"},
      {{"-6", "/dev/zero"}, "hzl: /dev/zero: not a regular file (use -f to read it anyway)\n"},
      {{"plain.txt", "-o", "folder"}, "hzl: folder: is a directory\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1) << Joined(c.args);
    EXPECT_EQ(r.err, c.message) << Joined(c.args);
  }
  // -v adds the expander's own words.
  const RunResult verbose = Run({"-tv", "cut.hz_"});
  EXPECT_TRUE(Contains(verbose.err, "LZH : Unexpected end of compressed data")) << verbose.err;
  // -f compresses a compressed file all the same.
  const RunResult again = Run({"-fc", "packed.hz_"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, Compressed(packed));
}

TEST_F(HzlTool, TrailingDataFailsTestAndWarnsOnExpansion) {
  const Bytes packed = Compressed(kSample);
  struct Case {
    const char* what;
    Bytes file;
    Bytes expanded;
  };
  const Case cases[] = {
      {"one zero byte", Concatenated(packed, {0x00}), kSample},
      {"three bytes", Concatenated(packed, {0x12, 0x34, 0x56}), kSample},
      {"the file again", Concatenated(packed, packed), kSample},
      {"a byte after an empty file", Concatenated(Compressed({}), {'x'}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("t.hz_", c.file);
    RunResult r = Run({"-t", "t.hz_"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hzl: t.hz_: data after the end of the compressed stream\n");
    r = Run({"-t"}, c.file);
    EXPECT_EQ(r.status, 1) << "from standard input";

    r = Run({"-dc", "t.hz_"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.expanded);
    EXPECT_EQ(r.err, "hzl: t.hz_: data after the compressed stream ignored\n");
    r = Run({"-dcq", "t.hz_"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "") << "-q keeps warnings to itself";
    r = RunPiped({"-d"}, c.file);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.expanded);
  }
}

// --- listing and testing -----------------------------------------------------------

TEST_F(HzlTool, ListsSizesRatioAndName) {
  const Bytes packed = Compressed(kSample);
  Put("a.hz_", packed);
  Put("empty.hz_", Compressed({}));
  Put("plain.txt", kSample);
  RunResult r = Run({"-l", "a.hz_", "empty.hz_"});
  ASSERT_EQ(r.status, 0) << r.err;
  char line[256];
  std::snprintf(line, sizeof line, "%12zu %12zu %6.1f%%  a.hz_\n", kSample.size(), packed.size(),
                100.0 * (1.0 - static_cast<double>(packed.size()) / static_cast<double>(kSample.size())));
  EXPECT_TRUE(Contains(Text(r.out), line)) << Text(r.out);
  EXPECT_TRUE(Contains(Text(r.out), "           0            8    0.0%  empty.hz_\n")) << Text(r.out);
  EXPECT_TRUE(Contains(Text(r.out), "(totals)"));

  r = Run({"-l", "plain.txt", "a.hz_"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(Text(r.out), "a.hz_")) << "the good file is still listed";

  r = RunPiped({"-l"}, packed);
  ASSERT_EQ(r.status, 0) << r.err;
  std::snprintf(line, sizeof line, "%12zu %12zu", kSample.size(), packed.size());
  EXPECT_TRUE(Contains(Text(r.out), std::string(line) + " ")) << Text(r.out);
  EXPECT_TRUE(Contains(Text(r.out), "standard input")) << Text(r.out);
}

TEST_F(HzlTool, TestsIntactCorruptAndTruncatedFiles) {
  const Bytes packed = Compressed(MakeText(200000, 2));
  Bytes byteRemoved = packed;
  byteRemoved.erase(byteRemoved.begin() + static_cast<std::ptrdiff_t>(packed.size() / 3));
  Bytes overwritten = packed;
  for (size_t k = 0; k < 16; ++k) overwritten[packed.size() / 2 + k] = 0xFF;

  struct Case {
    const char* name;
    Bytes bytes;
    bool intact;
  };
  const Case cases[] = {
      {"intact.hz_", packed, true},
      {"empty.hz_", Compressed({}), true},
      {"byte-removed.hz_", byteRemoved, false},
      {"overwritten.hz_", overwritten, false},
      {"appended.hz_", Concatenated(packed, {0x12}), false},
      {"truncated.hz_", Bytes(packed.begin(), packed.end() - 100), false},
      {"last-byte-gone.hz_", Bytes(packed.begin(), packed.end() - 1), false},
      {"plain.txt", kSample, false},
  };
  std::vector<std::string> all = {"-tv"};
  for (const Case& c : cases) {
    Put(c.name, c.bytes);
    const RunResult r = Run({"-tv", c.name});
    EXPECT_EQ(r.status, c.intact ? 0 : 1) << c.name << ": " << r.err;
    EXPECT_EQ(Contains(r.err, std::string(c.name) + ": OK\n"), c.intact) << r.err;
    all.push_back(c.name);
  }
  const RunResult r = Run(all);
  EXPECT_EQ(r.status, 1);
  for (const Case& c : cases) EXPECT_TRUE(Contains(r.err, std::string(c.name) + ": ")) << c.name;
  for (const char* name : {"words.txt.hzl", "empty.bin.hzl", "runs.bin.hzl"}) {
    EXPECT_EQ(Run({"-t", std::string(HZL_GOLDEN_DIR) + "/" + name}).status, 0) << name;
  }
}

// --- what it says ------------------------------------------------------------------

TEST_F(HzlTool, VerboseTellsSizesRatioAndWhereTheOutputWent) {
  Put("plain.txt", kSample);
  const RunResult r = Run({"-v", "plain.txt", "-o", "out"});
  ASSERT_EQ(r.status, 0);
  const size_t packed = Get("out").size();
  const double saved = 100.0 * (1.0 - static_cast<double>(packed) / static_cast<double>(kSample.size()));
  char expected[160];
  std::snprintf(expected, sizeof expected, "plain.txt: %zu -> %zu bytes, %.1f%% saved, written to out\n",
                kSample.size(), packed, saved);
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(Run({"plain.txt", "-f", "-o", "out"}).err, "") << "quiet without -v";

  // Expanding names its output as well, a derived name and standard output alike.
  Put("plain.txt.hzl", Get("out"));
  struct Case {
    std::vector<std::string> args;
    const char* where;
  };
  const Case cases[] = {
      {{"-dv", "plain.txt.hzl", "-o", "back.txt"}, "back.txt"},
      {{"-dvc", "plain.txt.hzl"}, "standard output"},
      {{"-v", "-c", "plain.txt"}, "standard output"},
  };
  for (const Case& c : cases) {
    const RunResult v = Run(c.args);
    EXPECT_EQ(v.status, 0) << Joined(c.args) << "\n" << v.err;
    EXPECT_TRUE(Contains(v.err, std::string(" saved, written to ") + c.where + "\n"))
        << Joined(c.args) << ": " << v.err;
  }
}

TEST_F(HzlTool, ShowsProgressOnATerminalForLargeInputsOnly) {
  Put("large.txt", MakeText(6 << 20, 3));
  Put("small.txt", kSample);
  int status = -1;
  const std::string large = RunOnTerminal({"-1v", "large.txt", "-o", "large.hz_"}, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Contains(large, "\rhzl: large.txt  16%")) << large;
  EXPECT_TRUE(Contains(large, "MB/s")) << large;
  EXPECT_TRUE(Contains(large, " left")) << large;

  const std::string expanding = RunOnTerminal({"-dv", "large.hz_", "-o", "large.out"}, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Contains(expanding, "\rhzl: large.hz_  50%")) << expanding;

  const std::string small = RunOnTerminal({"-1v", "small.txt", "-o", "small.hz_"}, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Contains(small, "\rhzl:")) << small;
  EXPECT_FALSE(Contains(RunOnTerminal({"-1", "-f", "large.txt", "-o", "large.hz_"}, status), "%"))
      << "no progress without -v";

  const RunResult notTerminal = Run({"-1v", "-f", "large.txt", "-o", "large.hz_"});
  EXPECT_EQ(notTerminal.status, 0);
  EXPECT_FALSE(Contains(notTerminal.err, "\rhzl:")) << "no progress into a file";
}

TEST_F(HzlTool, KeepsCompressedDataOffTerminals) {
  Put("small.txt", kSample);
  int status = -1;
  std::string seen = RunOnTerminal({"-c", "small.txt"}, status, true);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(Contains(seen, "not written to a terminal")) << seen;
  EXPECT_FALSE(Contains(seen, "!HZL")) << "compressed bytes reached the terminal";

  seen = RunOnTerminal({"-fc", "small.txt"}, status, true);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Contains(seen, "!HZL"));

  // A terminal on standard input is a person, not data.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-d"}, {"-d", "-"}, {"-t", "-"}}) {
    seen = RunOnTerminal(args, status, false, true);
    EXPECT_EQ(status, 1) << Joined(args);
    EXPECT_TRUE(Contains(seen, "terminal")) << Joined(args) << ": " << seen;
  }

  // Expanded data is what a terminal is for.
  Put("small.hz_", Compressed(kSample));
  seen = RunOnTerminal({"-dc", "small.hz_"}, status, true);
  EXPECT_EQ(status, 0);
  const std::string firstLine(kSample.begin(), std::find(kSample.begin(), kSample.end(), '\r'));
  ASSERT_FALSE(firstLine.empty());
  EXPECT_TRUE(Contains(seen, firstLine)) << seen.substr(0, 200);
}

}  // namespace
}  // namespace hzltest
