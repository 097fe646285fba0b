#include <windows.h>

#include <vector>

#include "worker_threads_impl.h"

struct WorkerLock::State {
  CRITICAL_SECTION section;
};
WorkerLock::WorkerLock() : state_(new State) { InitializeCriticalSection(&state_->section); }
WorkerLock::~WorkerLock() { DeleteCriticalSection(&state_->section); }
WorkerLock::Hold::Hold(WorkerLock& lock) : lock_(lock) { EnterCriticalSection(&lock_.state_->section); }
WorkerLock::Hold::~Hold() { LeaveCriticalSection(&lock_.state_->section); }

namespace {

DWORD WINAPI ThreadEntry(LPVOID parameter) {
  auto* body = static_cast<std::function<void()>*>(parameter);
  (*body)();
  return 0;
}

}  // namespace

struct WorkerGroup::State {
  struct Thread {
    HANDLE handle;
    std::function<void()>* body;
  };
  std::vector<Thread> threads;
};
WorkerGroup::WorkerGroup() : state_(new State) {}
WorkerGroup::~WorkerGroup() {
  for (auto& t : state_->threads) {
    WaitForSingleObject(t.handle, INFINITE);
    CloseHandle(t.handle);
    delete t.body;
  }
}
bool WorkerGroup::Start(std::function<void()> body) {
  auto* owned = new std::function<void()>(std::move(body));
  state_->threads.reserve(state_->threads.size() + 1);  // no throw once the thread runs
  HANDLE handle = CreateThread(nullptr, 0, ThreadEntry, owned, 0, nullptr);
  if (!handle) {
    delete owned;
    return false;
  }
  state_->threads.push_back({handle, owned});
  return true;
}

unsigned SystemHardwareThreads() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<unsigned>(info.dwNumberOfProcessors);
}
