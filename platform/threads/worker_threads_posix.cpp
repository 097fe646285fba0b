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
namespace {

// The calling thread's signal mask, with every signal not caused by the
// thread's own faults blocked, while it lives; the mask before after.
class AsyncSignalsBlocked {
 public:
  AsyncSignalsBlocked() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&blocked, fault);
    pthread_sigmask(SIG_BLOCK, &blocked, &before_);
  }
  ~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
  AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

bool WorkerGroup::Start(std::function<void()> body) {
  // Interrupts go to the main thread only: it holds them off around a step
  // and its registration for the clean-up, which a handler run on a worker
  // meanwhile would not wait for. A thread starts with its creator's mask,
  // so it never runs a moment without this one.
  const AsyncSignalsBlocked blocked;
  try {
    state_->threads.emplace_back(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

unsigned SystemHardwareThreads() { return std::thread::hardware_concurrency(); }
