#include <windows.h>

#include <cstring>

#include "interrupt_cleanup.h"

namespace {

// The console handler runs on a thread of its own; the lock keeps it from
// seeing the path half-changed, or a file between its creation and its
// registration.
CRITICAL_SECTION g_lock;
bool g_lockReady = false;
constexpr size_t kMaxCleanupPath = 32768;

// What a process ended by Ctrl-C returns (STATUS_CONTROL_C_EXIT).
constexpr UINT kInterruptedStatus = 0xC000013A;
char g_cleanupPath[kMaxCleanupPath];
bool g_haveCleanupPath = false;

void EnsureLock() {
  if (!g_lockReady) {
    InitializeCriticalSection(&g_lock);
    g_lockReady = true;
  }
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  EnterCriticalSection(&g_lock);
  // The work file is open with delete sharing: it is gone once the process
  // has ended and closed it.
  if (g_haveCleanupPath) DeleteFileA(g_cleanupPath);
  g_haveCleanupPath = false;
  // Ended here, with the lock still taken so the main thread makes no new
  // work file, and with the status Windows' own handler gives (Wine's gives 0,
  // which would claim a success). No exit processing: the main thread may
  // hold locks it would need.
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  return TRUE;
}

}  // namespace

void InstallInterruptCleanup() {
  EnsureLock();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void SetInterruptCleanupPath(const std::string& path) {
  g_haveCleanupPath = false;
  if (path.empty() || path.size() >= kMaxCleanupPath) return;
  std::memcpy(g_cleanupPath, path.c_str(), path.size() + 1);
  g_haveCleanupPath = true;
}

InterruptsHeld::InterruptsHeld() {
  EnsureLock();
  EnterCriticalSection(&g_lock);
}

InterruptsHeld::~InterruptsHeld() { LeaveCriticalSection(&g_lock); }
