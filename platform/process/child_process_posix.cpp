// POSIX form of the child process layer: fork and exec, the child leading a
// process group of its own, its output read through poll() until the
// deadline.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "child_process_impl.h"

namespace {

// How long a stopped group gets to end on SIGTERM before SIGKILL follows.
constexpr std::chrono::milliseconds kTermGrace{2000};
// The poll slice: how soon a stop request or the end of the child is seen.
constexpr int kPollSliceMs = 50;
// How long the output may stay open after the child itself has exited.
constexpr std::chrono::milliseconds kLingerAfterExit{1000};

// Process groups of the running children, for StopChildProcesses (a signal
// handler may read them: lock-free atomics only).
constexpr int kMaxChildren = 8;
constexpr size_t kMaxRemovePath = 4096;
struct Slot {
  std::atomic<pid_t> group{0};
  std::atomic<bool> stopped{false};  // StopChildProcesses ended this one
  // Written before group is published, read only while it is.
  char removeOnStop[kMaxRemovePath];
};
Slot g_slots[kMaxChildren];

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from signal handlers");

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Registers a running child's group for StopChildProcesses for its lifetime.
class GroupSlot {
 public:
  // Only the thread that claimed a slot (group -1) writes it.
  GroupSlot(pid_t group, const std::string& removeOnStop) {
    for (auto& slot : g_slots) {
      pid_t empty = 0;
      if (slot.group.compare_exchange_strong(empty, -1)) {
        slot.stopped.store(false);
        slot.removeOnStop[0] = '\0';
        if (removeOnStop.size() < kMaxRemovePath) {
          removeOnStop.copy(slot.removeOnStop, removeOnStop.size());
          slot.removeOnStop[removeOnStop.size()] = '\0';
        }
        slot.group.store(group);
        slot_ = &slot;
        return;
      }
    }
  }
  ~GroupSlot() {
    if (slot_) slot_->group.store(0);
  }
  bool Stopped() const { return slot_ && slot_->stopped.load(); }
  GroupSlot(const GroupSlot&) = delete;
  GroupSlot& operator=(const GroupSlot&) = delete;

 private:
  Slot* slot_ = nullptr;
};

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

void AppendAvailable(int fd, std::string& output, bool& open) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) open = false;
    if (got < 0 && errno == EINTR) continue;
    return;  // EAGAIN: nothing more for now
  }
}

// Ends the whole group once its time is up: SIGTERM, a grace period for the
// leader to end, then SIGKILL for all that is left. Reaps the leader.
void EndGroup(pid_t group, int& status, bool& reaped) {
  kill(-group, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + kTermGrace;
  while (!reaped && std::chrono::steady_clock::now() < until) {
    if (waitpid(group, &status, WNOHANG) == group) reaped = true;
    else usleep(20000);
  }
  kill(-group, SIGKILL);
  while (!reaped) {
    const pid_t done = waitpid(group, &status, 0);
    if (done == group || (done < 0 && errno != EINTR)) reaped = true;
  }
}

}  // namespace

bool NamesAFolder(const std::string& name) { return name.find('/') != std::string::npos; }

std::string ProgramAt(const std::string& path) { return IsExecutableFile(path) ? path : std::string(); }

std::string ProgramSearchFolders() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/local/bin:/usr/bin:/bin";
}

const char kSearchFolderSeparator = ':';

// An empty entry is the current folder, as for the shell.
std::string ProgramInFolder(const std::string& folder, const std::string& name) {
  return ProgramAt((folder.empty() ? std::string(".") : folder) + "/" + name);
}

ChildResult RunChildProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                            const std::string& removeOnStop) {
  ChildResult result;
  const std::string program = ProgramToRun(argv, result);
  if (program.empty()) return result;

  // Everything the child needs, made before fork: after it only
  // async-signal-safe calls are allowed (the caller may run threads).
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Fd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  int outPipe[2], errorPipe[2];
  if (devNull.Get() < 0 || pipe2(outPipe, O_CLOEXEC) != 0) {
    result.output = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  Fd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    result.output = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  Fd errorRead(errorPipe[0]), errorWrite(errorPipe[1]);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    result.output = std::string("cannot start a process: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    setpgid(0, 0);
#if defined(__linux__)
    // Should the tool die, its child dies with it instead of signing on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
#else
    (void)parent;
#endif
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    dup2(devNull.Get(), 0);
    dup2(outWrite.Get(), 1);
    dup2(outWrite.Get(), 2);
    execv(program.c_str(), args.data());
    const int error = errno;
    ssize_t ignored = write(errorWrite.Get(), &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so the group exists before we may signal it
  GroupSlot slot(pid, removeOnStop);
  outWrite.Reset();
  errorWrite.Reset();

  int startError = 0;
  ssize_t got;
  do {
    got = read(errorRead.Get(), &startError, sizeof startError);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof startError)) {
    waitpid(pid, nullptr, 0);
    result.output = program + ": " + std::strerror(startError);
    return result;
  }

  fcntl(outRead.Get(), F_SETFL, fcntl(outRead.Get(), F_GETFL) | O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool outputOpen = true;
  bool reaped = false;
  int status = 0;
  bool timedOut = false;
  while (outputOpen || !reaped) {
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut = !reaped;
      break;
    }
    if (outputOpen) {
      pollfd fd{outRead.Get(), POLLIN, 0};
      if (poll(&fd, 1, kPollSliceMs) > 0) AppendAvailable(outRead.Get(), result.output, outputOpen);
    } else {
      usleep(kPollSliceMs * 1000);
    }
    if (!reaped) {
      pid_t done;
      do {
        done = waitpid(pid, &status, WNOHANG);
      } while (done < 0 && errno == EINTR);
      if (done == pid) {
        reaped = true;
        // Something the child left behind may hold its output open; it gets
        // a moment to finish, not the rest of the time limit.
        deadline = std::min(deadline, std::chrono::steady_clock::now() + kLingerAfterExit);
      }
    }
  }
  if (timedOut) {
    EndGroup(pid, status, reaped);
  } else {
    // Whatever the child left running in its group goes with it.
    kill(-pid, SIGKILL);
  }
  bool open = outputOpen;
  if (open) AppendAvailable(outRead.Get(), result.output, open);

  if (timedOut) {
    result.end = ChildResult::End::kTimedOut;
  } else if (WIFEXITED(status)) {
    result.end = ChildResult::End::kExited;
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.end = ChildResult::End::kSignalled;
    result.exitCode = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  if (slot.Stopped() && result.end != ChildResult::End::kExited) {
    result.end = ChildResult::End::kSignalled;
  }
  return result;
}

void StopChildProcesses() {
  for (auto& slot : g_slots) {
    const pid_t group = slot.group.load();
    if (group > 0) {
      slot.stopped.store(true);
      kill(-group, SIGKILL);
      if (slot.removeOnStop[0]) unlink(slot.removeOnStop);
    }
  }
}
