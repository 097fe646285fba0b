// hzl: compresses files into "!HZL" files and expands, lists and tests them.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "platform/file_io.h"

int main(int argc, char** argv) {
  UseBinaryStandardStreams();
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
      return kExitOk;
    case HzlMode::Version:
      std::printf("hzl %s\n", HZL_VERSION);
      return kExitOk;
    default:
      return RunHzl(o);
  }
}
