// The parts of the child process layer both systems share.
#include "child_process.h"

std::string ChildResult::Describe() const {
  switch (end) {
    case End::kExited:
      return "exit status " + std::to_string(exitCode);
    case End::kStartFailed:
      return "could not be started";
    case End::kTimedOut:
      return "stopped after its time limit";
    case End::kSignalled:
      return exitCode > 0 ? "ended by signal " + std::to_string(exitCode) : "stopped";
  }
  return "ended";
}
