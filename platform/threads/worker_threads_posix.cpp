#include <signal.h>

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
  // Interrupts go to the main thread only: it holds them off around a step
  // and its registration for the clean-up, which a handler run on a worker
  // meanwhile would not wait for. A thread starts with its creator's mask,
  // so it never runs a moment without this one.
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&interrupts, signo);
  pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  bool started = true;
  try {
    state_->threads.emplace_back(std::move(body));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

unsigned SystemHardwareThreads() { return std::thread::hardware_concurrency(); }
