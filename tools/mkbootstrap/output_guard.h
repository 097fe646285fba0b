#pragma once
// OUT may never be one of the files a build reads: replacing the raw file of
// a row with the set, or the stub with a set, destroys an input the engineer
// did not name as the output. Files are compared by identity (see
// tool_platform.h), not by name, so a link, another spelling or a hard link
// is found too.

#include <string>
#include <vector>

// A file the build reads, and how a message names it ("the bootstrap stub").
struct BuildInput {
  std::string what;
  std::string path;
};

// Throws std::runtime_error, naming OUT and the input, when OUT leads to the
// same file as an input, or when OUT's folder is the product folder (where
// the next build would take the set for a file of the product). An OUT that
// does not exist yet can only be caught by the second rule; productFolder ""
// leaves it out (a check before the folder's files are known).
void RefuseOutputAmongInputs(const std::string& out, const std::string& productFolder,
                             const std::vector<BuildInput>& inputs);
