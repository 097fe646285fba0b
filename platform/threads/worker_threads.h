#pragma once
// Running independent jobs on several threads at once. The one place that
// knows how threads are made: std::thread on POSIX, CreateThread on Windows,
// where the toolchain's thread model may leave std::thread and std::mutex out.

#include <cstddef>
#include <functional>

// The number of jobs the machine runs at once (at least 1).
unsigned HardwareThreadCount();

// Calls work(i) once for every i in [0, jobCount), on up to `threads` threads
// (the calling thread among them), taking the jobs in order of i: put the
// longest first. After each job, done(i) runs under a lock that no other
// done() call holds, so it may print or gather without locking of its own.
// Returns when every started job has ended. When a job or done() throws, no
// further job is started, and the first exception is rethrown here.
// Interrupts (SIGINT, SIGTERM, SIGHUP, SIGPIPE) are handled on the calling
// thread only, never on a worker.
void RunOnWorkers(std::size_t jobCount, unsigned threads, const std::function<void(std::size_t)>& work,
                  const std::function<void(std::size_t)>& done);
