#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tool_platform.h"

namespace {

// The handler reads these without locks: the path is written before the
// flag is set, and the flag cleared before the path is changed.
constexpr size_t kMaxCleanupPath = 4096;
char g_cleanupPath[kMaxCleanupPath];
volatile sig_atomic_t g_haveCleanupPath = 0;
char g_lockPath[kMaxCleanupPath];
volatile sig_atomic_t g_haveLockPath = 0;
// The entries of SetInterruptCleanupEntries, one after another, each a kind
// byte ('f' a file, 'd' a folder), its path and a zero byte.
constexpr size_t kMaxCleanupEntries = 1 << 16;
char g_entries[kMaxCleanupEntries];
size_t g_entriesLength = 0;
volatile sig_atomic_t g_haveEntries = 0;
// Tries to lock a lock file that its last holder removed meanwhile.
constexpr int kLockAttempts = 8;

extern "C" void OnInterrupt(int signo) {
  StopChildProcesses();
  if (g_haveCleanupPath) unlink(g_cleanupPath);
  if (g_haveLockPath) unlink(g_lockPath);
  if (g_haveEntries) {
    for (char kind : {'f', 'd'}) {
      for (size_t at = 0; at < g_entriesLength; at += std::strlen(g_entries + at + 1) + 2) {
        if (g_entries[at] != kind) continue;
        if (kind == 'f') unlink(g_entries + at + 1);
        else rmdir(g_entries + at + 1);
      }
    }
  }
  // End as the signal would have ended us, so the caller sees why.
  signal(signo, SIG_DFL);
  raise(signo);
}

}  // namespace

std::string OwnExecutablePath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

bool IdentifyFile(const std::string& path, FileIdentity& identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

bool FileLock::Acquire(const std::string& path, bool& busy, std::string& holder, std::string& error) {
  busy = false;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int why = errno;
      char buf[32] = {};
      const ssize_t n = read(fd, buf, sizeof buf - 1);
      holder = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
      close(fd);
      busy = why == EWOULDBLOCK;
      error = std::strerror(why);
      return false;
    }
    // The holder before us removes the file as it lets go: the lock must be
    // on the file the name leads to now.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      const std::string id = std::to_string(CurrentProcessId());
      if (ftruncate(fd, 0) != 0 || write(fd, id.data(), id.size()) != static_cast<ssize_t>(id.size())) {
        error = std::strerror(errno);
        unlink(path.c_str());
        close(fd);
        return false;
      }
      path_ = path;
      handle_ = fd;
      return true;
    }
    close(fd);
  }
  error = "the lock file keeps being replaced";
  return false;
}

void FileLock::Release() {
  if (handle_ < 0) return;
  unlink(path_.c_str());
  close(static_cast<int>(handle_));
  handle_ = -1;
}

bool CreateNewFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

bool ReplaceWithFile(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

bool RenameWithoutReplacing(const std::string& from, const std::string& to, std::string& error) {
  // A hard link is made only where no name is; the old name then goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

void InstallInterruptCleanup() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &sa, nullptr);
}

void SetInterruptCleanupPath(const std::string& path) {
  g_haveCleanupPath = 0;
  if (path.empty() || path.size() >= kMaxCleanupPath) return;
  std::memcpy(g_cleanupPath, path.c_str(), path.size() + 1);
  g_haveCleanupPath = 1;
}

void SetInterruptLockPath(const std::string& path) {
  g_haveLockPath = 0;
  if (path.empty() || path.size() >= kMaxCleanupPath) return;
  std::memcpy(g_lockPath, path.c_str(), path.size() + 1);
  g_haveLockPath = 1;
}

void SetInterruptCleanupEntries(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
  g_haveEntries = 0;
  size_t length = 0;
  const auto add = [&length](char kind, const std::string& path) {
    if (path.empty() || length + path.size() + 2 > kMaxCleanupEntries) return;
    g_entries[length] = kind;
    std::memcpy(g_entries + length + 1, path.c_str(), path.size() + 1);
    length += path.size() + 2;
  };
  for (const auto& f : files) add('f', f);
  for (const auto& d : folders) add('d', d);
  g_entriesLength = length;
  if (length > 0) g_haveEntries = 1;
}

namespace {

sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signo);
  return set;
}

}  // namespace

InterruptsDeferred::InterruptsDeferred() {
  const sigset_t set = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

InterruptsDeferred::~InterruptsDeferred() {
  const sigset_t set = InterruptSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
