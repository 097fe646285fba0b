// hzl: compresses files into "!HZL" files and expands, lists and tests them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "platform/core/file_io.h"
#include "platform/work_file/interrupt_cleanup.h"

namespace {

// What went to standard output through the C library (--help, --version,
// -l) must have arrived: a full disk or /dev/full is an error, as a success
// would claim text nobody can read.
int FinishStandardOutput(int status) {
  const bool failedBefore = std::ferror(stdout) != 0;
  if (std::fflush(stdout) == 0 && !failedBefore) return status;
  const int reason = errno;
  std::fprintf(stderr, "hzl: standard output: write error%s%s\n", reason ? ": " : "",
               reason ? std::strerror(reason) : "");
  return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  UseBinaryStandardStreams();
  InstallInterruptCleanup();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = ParseHzlCommandLine(args);
  if (!parsed.ok) {
    // One line and where to look, as gzip does; a usage error is an error.
    std::fprintf(stderr, "hzl: %s\n%s\n", parsed.error.c_str(), kHzlUsageHint);
    return kExitError;
  }
  const HzlOptions& o = parsed.options;
  switch (o.mode) {
    case HzlMode::Help:
      std::fputs(kHzlUsage, stdout);
      return FinishStandardOutput(kExitOk);
    case HzlMode::Version:
      std::printf("hzl %s\n", HZL_VERSION);
      return FinishStandardOutput(kExitOk);
    default:
      return FinishStandardOutput(RunHzl(o));
  }
}
