#pragma once
// What the POSIX and the Win32 implementations of child_process.h share.

#include <string>
#include <vector>

#include "child_process.h"

// Whether a program name holds a folder, so that it is taken as a path and
// not searched for along PATH. Each system has its own separators.
bool NamesAFolder(const std::string& name);

// The program argv[0] names (FindProgram); empty when there is none, with
// the reason in result.output.
std::string ProgramToRun(const std::vector<std::string>& argv, ChildResult& result);
