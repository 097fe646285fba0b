#include <fcntl.h>
#include <sys/stat.h>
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

extern "C" void OnInterrupt(int signo) {
  StopChildProcesses();
  if (g_haveCleanupPath) unlink(g_cleanupPath);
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

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
