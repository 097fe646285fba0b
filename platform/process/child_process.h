#pragma once
// Running another program to its end, for the tools (mkbootstrap's signer):
// fork/exec on POSIX, CreateProcess on Windows, the same results on both.
//
// A child runs with its standard input on the null device and its standard
// output and error in one pipe, so that what it says arrives in the order it
// said it. It runs in a group of its own (a process group on POSIX, a job
// object on Windows): when its time is up, everything it started ends with
// it, and nothing it left running can write on after the caller has given
// up. For the same reason a Ctrl-C at the terminal does not reach the child
// by itself; an interrupt handler calls StopChildProcesses().

#include <chrono>
#include <string>
#include <vector>

struct ChildResult {
  // How the child ended. kStartFailed: the program could not be started
  // (output holds the system's reason); kTimedOut: it ran past its time and
  // was stopped; kSignalled: it was ended by a signal (POSIX) or stopped by
  // StopChildProcesses().
  enum class End { kExited, kStartFailed, kTimedOut, kSignalled };
  End end = End::kStartFailed;
  int exitCode = -1;   // with kExited
  std::string output;  // standard output and error, interleaved as written

  bool Succeeded() const { return end == End::kExited && exitCode == 0; }
  // "exit status 3", "stopped after 60 s", "ended by signal 9", ...
  std::string Describe() const;
};

// Runs argv[0] with argv[1..] as its arguments and waits until it has ended
// and closed its output, or until `limit` has passed; then it and whatever it
// started are stopped. argv[0] is taken as a path when it holds a directory
// separator, else looked up like FindProgram does. Never throws for the
// child's own failures: they are in the result.
// `removeOnStop` names a file the child writes (a signer's output): should
// StopChildProcesses end the child, it deletes that file too, since the
// interrupted program will not live to clean up after it.
ChildResult RunChildProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                            const std::string& removeOnStop = std::string());

// The full path of a program named without a folder, searched along PATH
// (on Windows with ".exe", ".com", ".bat" and ".cmd" tried where the name
// has no extension), or of a path given with a folder when it names an
// executable file. Empty when there is none.
std::string FindProgram(const std::string& name);

// Stops every child that RunChildProcess is running, at once, and deletes
// their removeOnStop files. Safe to call from a signal handler (POSIX) or a
// console control handler (Windows).
void StopChildProcesses();
