#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "interrupt_cleanup.h"
#include "interrupt_cleanup_list.h"

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Room for one path of the longest the system takes, with its kind and zero.
constexpr size_t kOnePath = 4096 + 2;
constexpr size_t kEntries = 1 << 16;

// Read by the handler, which may run at any point of any thread.
InterruptCleanupList<char, kOnePath> g_work;
InterruptCleanupList<char, kOnePath> g_lock;
InterruptCleanupList<char, kEntries> g_entries;
volatile InterruptFirstStep g_first = nullptr;

// Main thread only: how deep InterruptsHeld is, and the mask to return to.
int g_heldDepth = 0;
sigset_t g_savedMask;

void RemoveFile(const char* path) { (void)unlink(path); }
void RemoveFolder(const char* path) { (void)rmdir(path); }

extern "C" void OnInterrupt(int signo) {
  if (g_first) g_first();
  for (const auto* list : {&g_work, &g_lock}) list->RemoveAll(RemoveFile, RemoveFolder);
  g_entries.RemoveAll(RemoveFile, RemoveFolder);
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

std::vector<std::string> One(const std::string& path) {
  return path.empty() ? std::vector<std::string>() : std::vector<std::string>{path};
}

}  // namespace

void InstallInterruptCleanup(PathSpelling, InterruptFirstStep first) {
  g_first = first;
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
  InterruptsHeld held;
  g_work.Set(One(path), {});
}

void SetInterruptLockPath(const std::string& path) {
  InterruptsHeld held;
  g_lock.Set(One(path), {});
}

void SetInterruptCleanupEntries(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
  InterruptsHeld held;
  g_entries.Set(files, folders);
}

InterruptsHeld::InterruptsHeld() {
  if (g_heldDepth++ > 0) return;
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_BLOCK, &set, &g_savedMask);
}

InterruptsHeld::~InterruptsHeld() {
  if (--g_heldDepth > 0) return;
  pthread_sigmask(SIG_SETMASK, &g_savedMask, nullptr);
}
