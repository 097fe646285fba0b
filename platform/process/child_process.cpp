// The parts of the child process layer both systems share.
#include "child_process.h"

#include "child_process_impl.h"

std::string ChildResult::Describe() const {
  switch (end) {
    case End::kExited:
      return "exit status " + std::to_string(exitCode);
    case End::kStartFailed:
      return "could not be started";
    case End::kTimedOut:
      return "stopped after its time limit";
    case End::kSignalled:
      // An exitCode of 0 or -1 here is no signal number: "ended by signal 9" for 9, else
      // "stopped".
      return exitCode > 0 ? "ended by signal " + std::to_string(exitCode) : "stopped";
  }
  return "ended";
}

std::string ProgramToRun(const std::vector<std::string>& argv, ChildResult& result) {
  if (argv.empty()) {
    result.output = "no program given";
    return {};
  }
  std::string program = FindProgram(argv[0]);
  // " on PATH" is added only for a name that was searched for: "signer" gives "signer: no such
  // program on PATH", "./signer" gives "./signer: no such program".
  if (program.empty()) result.output = argv[0] + ": no such program" + (NamesAFolder(argv[0]) ? "" : " on PATH");
  return program;
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (NamesAFolder(name)) return ProgramAt(name);
  const std::string folders = ProgramSearchFolders();
  size_t start = 0;
  // Entries are tried in order and the first hit wins: "a::b" tries "a", then "" (left to
  // ProgramInFolder), then "b"; after the last entry the search ends empty.
  for (;;) {
    const size_t end = folders.find(kSearchFolderSeparator, start);
    const std::string found =
        ProgramInFolder(folders.substr(start, end == std::string::npos ? std::string::npos : end - start), name);
    if (!found.empty()) return found;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}
