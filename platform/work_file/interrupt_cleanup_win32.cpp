#include <windows.h>

#include "interrupt_cleanup.h"
#include "interrupt_cleanup_list.h"

namespace {

// Room for one path of the longest the wide calls take, with kind and zero.
constexpr size_t kOnePath = 32768 + 2;
constexpr size_t kEntries = 1 << 16;

// What a process ended by Ctrl-C returns (STATUS_CONTROL_C_EXIT).
constexpr UINT kInterruptedStatus = 0xC000013A;

// The console handler runs on a thread of its own; the lock keeps it from
// seeing a list half-changed, or a file between its creation and its
// registration. A critical section may be entered again by its holder, so
// InterruptsHeld nests.
CRITICAL_SECTION g_lock;
volatile LONG g_lockReady = 0;

InterruptCleanupList<wchar_t, kOnePath> g_work;
InterruptCleanupList<wchar_t, kOnePath> g_lockFile;
InterruptCleanupList<wchar_t, kEntries> g_entries;
UINT g_codePage = CP_ACP;
InterruptFirstStep g_first = nullptr;

void EnsureLock() {
  if (InterlockedCompareExchange(&g_lockReady, 1, 0) == 0) InitializeCriticalSection(&g_lock);
}

std::wstring Wide(const std::string& path) {
  if (path.empty()) return std::wstring();
  const int n = MultiByteToWideChar(g_codePage, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(g_codePage, 0, path.data(), static_cast<int>(path.size()), &out[0], n);
  return out;
}

std::vector<std::wstring> Wide(const std::vector<std::string>& paths) {
  std::vector<std::wstring> out;
  for (const auto& p : paths) out.push_back(Wide(p));
  return out;
}

void RemoveFile(const wchar_t* path) { DeleteFileW(path); }
void RemoveFolder(const wchar_t* path) { RemoveDirectoryW(path); }

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (g_first) g_first();
  EnterCriticalSection(&g_lock);
  // A work file open with delete sharing is gone once the process has ended
  // and closed it.
  for (const auto* list : {&g_work, &g_lockFile}) list->RemoveAll(RemoveFile, RemoveFolder);
  g_entries.RemoveAll(RemoveFile, RemoveFolder);
  // Ended here, with the lock still taken so the main thread makes no new
  // file, and with the status Windows' own handler gives (Wine's gives 0,
  // which would claim a success). No exit processing: the main thread may
  // hold locks it would need.
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  return TRUE;
}

}  // namespace

void InstallInterruptCleanup(PathSpelling spelling, InterruptFirstStep first) {
  EnsureLock();
  g_codePage = spelling == PathSpelling::kUtf8 ? CP_UTF8 : CP_ACP;
  g_first = first;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void SetInterruptCleanupPath(const std::string& path) {
  InterruptsHeld held;
  g_work.Set({Wide(path)}, {});
}

void SetInterruptLockPath(const std::string& path) {
  InterruptsHeld held;
  g_lockFile.Set({Wide(path)}, {});
}

void SetInterruptCleanupEntries(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
  InterruptsHeld held;
  g_entries.Set(Wide(files), Wide(folders));
}

InterruptsHeld::InterruptsHeld() {
  EnsureLock();
  EnterCriticalSection(&g_lock);
}

InterruptsHeld::~InterruptsHeld() { LeaveCriticalSection(&g_lock); }
