#pragma once
// The two primitives worker_threads.cpp builds on, one implementation per
// system (worker_threads_posix.cpp, worker_threads_win32.cpp).

#include <functional>
#include <memory>

// A plain mutual-exclusion lock.
class WorkerLock {
 public:
  WorkerLock();
  ~WorkerLock();
  WorkerLock(const WorkerLock&) = delete;
  WorkerLock& operator=(const WorkerLock&) = delete;

  class Hold {
   public:
    explicit Hold(WorkerLock& lock);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    WorkerLock& lock_;
  };

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Threads started by Start() and joined by the destructor.
class WorkerGroup {
 public:
  WorkerGroup();
  ~WorkerGroup();
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;

  // False when the system would not start another thread.
  bool Start(std::function<void()> body);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

unsigned SystemHardwareThreads();
