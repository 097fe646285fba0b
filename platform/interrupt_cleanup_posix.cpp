#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "interrupt_cleanup.h"

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Read by the handler, which may run at any point of the main thread: the
// path is changed only while interrupts are held.
constexpr size_t kMaxCleanupPath = 4096;
char g_cleanupPath[kMaxCleanupPath];
volatile sig_atomic_t g_haveCleanupPath = 0;

sigset_t g_savedMask;

extern "C" void OnInterrupt(int signo) {
  if (g_haveCleanupPath) (void)unlink(g_cleanupPath);
  // End as the signal would have ended us, so the caller sees why: it is
  // blocked while this runs and delivered, with its default action, on return.
  signal(signo, SIG_DFL);
  raise(signo);
}

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kInterrupts) sigaddset(&set, signo);
  return set;
}

}  // namespace

void InstallInterruptCleanup() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_mask = InterruptSet();
  for (int signo : kInterrupts) {
    struct sigaction before;
    if (sigaction(signo, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signo, &action, nullptr);
  }
}

void SetInterruptCleanupPath(const std::string& path) {
  g_haveCleanupPath = 0;
  if (path.empty() || path.size() >= kMaxCleanupPath) return;
  std::memcpy(g_cleanupPath, path.c_str(), path.size() + 1);
  g_haveCleanupPath = 1;
}

InterruptsHeld::InterruptsHeld() {
  const sigset_t set = InterruptSet();
  sigprocmask(SIG_BLOCK, &set, &g_savedMask);
}

InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, &g_savedMask, nullptr); }
