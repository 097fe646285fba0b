#pragma once
// --extract: the rows of a set written into a folder under their staged
// names, byte for byte as the bootstrap stages them, and with `expand` the
// second stage expanded from "Setup.ex_" as "Setup.exe" (as the bootstrap
// does before it starts it), without running anything.
//
// All or nothing: every file is first written into a work folder inside
// DIR (".mkbootstrap-extract.PID.tmp"), then each is moved to its name in
// one step; a failure (or an interrupt) before that removes the work
// folder, one while moving removes what was moved. Without `overwrite` a name already taken
// in DIR (a file, folder or link, or a name differing only in case, which
// Windows takes as the same) refuses the extraction before anything is
// written, and the move never replaces a file made meanwhile. The names are
// the compiled table's plain file names, so nothing is ever written outside
// DIR; a link there is replaced with -f, never followed.

#include <string>
#include <vector>

#include "set_reader.h"

struct ExtractionOptions {
  bool expand = false;     // also write Setup.exe expanded from Setup.ex_
  bool overwrite = false;  // -f: replace files of the same names
};

struct ExtractedFile {
  std::string name;
  uint64_t size = 0;
};

// Writes the files into `dir` (made when missing, its parent must exist).
// Throws std::runtime_error naming the file or name at fault; `warnings`
// gets what is worth telling but no fault (bytes after Setup.ex_'s stream).
std::vector<ExtractedFile> ExtractSet(const SetFile& set, const std::string& dir, const ExtractionOptions& options,
                                      std::vector<std::string>& warnings);
