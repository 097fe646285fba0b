#pragma once
// Which file of a product folder fills which row.
//
// For each row the folder holds either the staged file itself (taken byte
// for byte) or, for a compressed row, the raw file it is made from: the
// staged name with any last character (Fennimor.ex_ <- Fennimor.exe). Names
// are matched without regard to case, as Windows matches them, so EZTW32.DLL
// fills the row of eztw32.DL_; the executable always carries the table's
// names. Every row is looked at, so one run reports all of a folder's
// problems.

#include <cstdint>
#include <string>
#include <vector>

#include "set_rows.h"

enum class SourceKind { Staged, Raw };  // taken as is, or compressed into the staged form

// The file that fills one row. Its bytes are not held: the checks, the
// compressor and the image writer each read them from the file in pieces
// (or, for the few small files a check reads whole, one at a time), so a
// folder of several large files is never in memory.
struct RowSource {
  const SetRow* row;
  SourceKind kind;
  std::string path;  // folder joined with name
  std::string name;  // as the folder spells it
  uint64_t size = 0; // when the folder was resolved
};

// A row that cannot be filled, or (row == nullptr) a folder that cannot be read.
struct RowProblem {
  const SetRow* row;
  std::string text;
  std::string Describe() const;  // "row 4 (Test4, Vertrag.txt): ..."
};

struct Resolution {
  std::vector<RowSource> sources;    // one per row that could be filled, in row order
  std::vector<RowProblem> problems;  // rows that cannot be filled
  std::vector<std::string> notes;    // worth telling, no harm done
  bool Ok() const { return problems.empty(); }
  const RowSource* SourceOf(const SetRow& row) const;
  const RowProblem* ProblemOf(const SetRow& row) const;
};

// The names in `names` that match a compressed row's staged name with any
// last character but "_", sorted.
std::vector<std::string> RawCandidates(const SetRow& row, const std::vector<std::string>& names);

Resolution ResolveProductFolder(const std::string& folder);

// The size of a regular file that can be opened for reading. False with a
// message naming `path` as ReadRegularFile's otherwise.
bool ProbeRegularFile(const std::string& path, uint64_t& size, std::string& error);

// Reads a whole regular file. False with a message naming `path` when it is
// missing, a folder, not a regular file, unreadable, or changes size while
// it is read.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& data, std::string& error);
