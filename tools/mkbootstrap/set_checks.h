#pragma once
// Checks of a set's contents before anything is built. Errors stop the
// build: an installer list the second stage cannot read, a second stage that
// the bootstrap cannot start. Warnings are told and the build goes on: names
// in the list that the set does not stage, text files without CRLF line ends,
// a second stage that runs but in a console window.

#include <cstdint>
#include <string>
#include <vector>

#include "set_rows.h"

struct Findings {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  void Add(const Findings& other);
};

// A value that names a file: a name and an extension, each holding a letter
// ("Fennimor.ex_", "KV-Standard.w_"; not "1.0" or "v2.5").
bool LooksLikeFileName(const std::string& token);

// The file names in one value of the list: a value may hold several,
// separated by blanks, commas or semicolons, each perhaps with a path.
std::vector<std::string> MentionedFileNames(const std::string& value);

// The installer list: an INI file (Windows-1252) whose first section is
// [General], and whose file names are the staged names of `listed`.
Findings CheckInstallerList(const std::vector<uint8_t>& data, const std::vector<const SetRow*>& listed,
                            const std::string& label);

// A warning when a text file has line ends other than CRLF.
Findings CheckLineEnds(const std::vector<uint8_t>& data, const std::string& label);

// The second stage, which the bootstrap starts through the shell on whatever
// Windows the set is run on, 32-bit systems included:
//   not a PE image, a DLL, not an executable image: error (the shell cannot
//     start it as a program);
//   a 64-bit image, or one for another machine than x86 (ARM, ARM64, ...):
//     error (it cannot run on every system the 32-bit bootstrap runs on);
//   a subsystem other than Windows GUI or console: error;
//   a console program: warning. It runs and can install, but Windows opens
//     a console window beside it; some installers are meant to be so.
// A note describes what was found.
Findings CheckSecondStage(const std::vector<uint8_t>& data, const std::string& label);
// The same from the file's head only (more is read only when its headers
// reach further), so a large program is never read whole for it.
class ByteSource;
Findings CheckSecondStage(const ByteSource& file, const std::string& label);


struct Resolution;
struct RowSource;

// Whether CheckSet tests the staged "!HZL" rows by expansion itself, or
// leaves them to the caller, who runs them beside the compression of the
// raw rows (TestStagedRow for each row IsTestedByExpansion names).
enum class StagedTests { kNow, kByCaller };

// Every check of a resolved product folder: the installer list, the text
// files' line ends, the second stage (expanded first when the folder holds
// it compressed), and every compressed row taken as is: it must be a "!HZL"
// file whose stream expands to its declared size, as `hzl -t` tests it.
Findings CheckSet(const Resolution& folder, StagedTests staged = StagedTests::kNow);

// A staged compressed row other than the second stage (which CheckSet
// expands for its own checks) with a "!HZL" head: one that TestStagedRow
// is for.
bool IsTestedByExpansion(const RowSource& source);

// Expands the row's file without keeping the output: an error when the
// stream is damaged, cut short or gives another size than declared; a
// warning for bytes after the stream's end, which the bootstrap ignores
// (the treatment of every staged row, the second stage's included).
// Expansion has one user at a time: see memory_expansion.h.
Findings TestStagedRow(const RowSource& source);
