/*
 * Backs the worker lock with a std::mutex and the worker group with std::threads, each kept in a
 * State the object owns. Start returns false instead of throwing when a thread cannot be made, and
 * the group's destructor joins every thread it started.
 */
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "worker_threads_impl.h"

struct WorkerLock::State {
  std::mutex mutex;
};
WorkerLock::WorkerLock() : state_(new State) {}
WorkerLock::~WorkerLock() = default;
WorkerLock::Hold::Hold(WorkerLock& lock) : lock_(lock) { lock_.state_->mutex.lock(); }
WorkerLock::Hold::~Hold() { lock_.state_->mutex.unlock(); }

struct WorkerGroup::State {
  std::vector<std::thread> threads;
};
WorkerGroup::WorkerGroup() : state_(new State) {}
WorkerGroup::~WorkerGroup() {
  for (auto& t : state_->threads) t.join();
}
bool WorkerGroup::Start(std::function<void()> body) {
  try {
    state_->threads.emplace_back(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

unsigned SystemHardwareThreads() { return std::thread::hardware_concurrency(); }
