#include "worker_threads.h"

#include "worker_threads_impl.h"

#include <atomic>
#include <exception>

namespace {

// What the threads share: the next job to take, whether to stop, and the
// first failure, which only the holder of the lock writes.
struct SharedQueue {
  std::size_t jobCount;
  const std::function<void(std::size_t)>* work;
  const std::function<void(std::size_t)>* done;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  WorkerLock lock;
};

void Drain(SharedQueue& q) {
  for (;;) {
    if (q.stop.load()) return;
    const std::size_t job = q.next.fetch_add(1);
    if (job >= q.jobCount) return;
    std::exception_ptr failed;
    try {
      (*q.work)(job);
    } catch (...) {
      failed = std::current_exception();
      q.stop.store(true);  // at once: another thread must not start jobs while this one waits for the lock
    }
    WorkerLock::Hold hold(q.lock);
    if (!failed) {
      try {
        (*q.done)(job);
      } catch (...) {
        failed = std::current_exception();
      }
    }
    if (failed) {
      if (!q.failure) q.failure = failed;
      q.stop.store(true);
      return;
    }
  }
}

}  // namespace

unsigned HardwareThreadCount() {
  const unsigned n = SystemHardwareThreads();
  return n > 0 ? n : 1;
}

void RunOnWorkers(std::size_t jobCount, unsigned threads, const std::function<void(std::size_t)>& work,
                  const std::function<void(std::size_t)>& done) {
  SharedQueue q;
  q.jobCount = jobCount;
  q.work = &work;
  q.done = &done;
  std::size_t helpers = threads > 1 ? threads - 1 : 0;
  if (helpers > jobCount) helpers = jobCount > 0 ? jobCount - 1 : 0;
  {
    // Started threads are joined when this scope ends, whatever happens.
    WorkerGroup group;
    for (std::size_t i = 0; i < helpers; ++i) {
      if (!group.Start([&q] { Drain(q); })) break;  // fewer threads: the rest still get done
    }
    Drain(q);
  }
  if (q.failure) std::rethrow_exception(q.failure);
}
