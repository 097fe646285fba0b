#pragma once
// What the POSIX and the Win32 implementations of child_process.h share.

#include <string>
#include <vector>

#include "child_process.h"

// Whether a program name holds a folder, so that it is taken as a path and
// not searched for along PATH. Each system has its own separators.
bool NamesAFolder(const std::string& name);

// The program a path names, as the system would run it (on Windows perhaps
// with an extension added); empty when it names none.
std::string ProgramAt(const std::string& path);

// The folders programs are searched in (PATH), one list, and the character
// between two of them.
std::string ProgramSearchFolders();
extern const char kSearchFolderSeparator;

// The program `name` in one folder of that list, empty when there is none
// there. An empty entry means what the system makes of it.
std::string ProgramInFolder(const std::string& folder, const std::string& name);

// The program argv[0] names (FindProgram); empty when there is none, with
// the reason in result.output.
std::string ProgramToRun(const std::vector<std::string>& argv, ChildResult& result);
