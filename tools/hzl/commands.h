#pragma once
// The four things `hzl` does, each over every input named (or standard
// input), one after the other. Failures are reported on standard error as
// "hzl: NAME: what happened"; one input's failure does not stop the others.

#include "command_line.h"

// gzip's exit statuses: a warning (2) is outranked by an error (1).
constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitWarning = 2;

// Runs a Compress, Expand, List or Test request and returns the exit status,
// the worst outcome among its inputs.
int RunHzl(const HzlOptions& options);
