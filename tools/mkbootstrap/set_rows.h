#pragma once
// The rows of an installation set as mkbootstrap sees them: the bootstrap's
// own PayloadTable (payload/payload_rows.def, compiled in), with what the
// tool needs to know about each row, so the tool can only ever fill the rows
// the bootstrap writes, in its order and under its names.

#include <string>
#include <vector>

struct SetRow {
  int number;              // 1..16, the order of writing
  std::string resource;    // "Test1", as the bootstrap's lookup passes it
  std::string type;        // "FILE"
  std::string staged;      // file name in the staging folder

  // A staged name ending in "_" marks a "!HZL" compressed file.
  bool Compressed() const;
  // The name the resource directory stores: the resource name in capitals.
  std::string StoredName() const;
  std::string StoredType() const;
  // How the raw file of a compressed row is named: the staged name with any
  // last character ("Setup.ex?" for "Setup.ex_").
  std::string RawPattern() const;
  // "row 15 (Test15, Setup.ex_)": how every message names a row.
  std::string Label() const;
  // The label, and the folder's file when it spells the staged name
  // otherwise ("row 2 (Test2, Fennimor.ch_): fennimor.CH_"): the name is
  // said once in a message.
  std::string LabelWith(const std::string& fileName) const;
};

const std::vector<SetRow>& SetRows();

// The staged files the checks look into, by name.
extern const char* const kSecondStageName;          // "Setup.ex_"
extern const char* const kSecondStageExpandedName;  // "Setup.exe"
extern const char* const kInstallerListName;        // "Setup.lst"
// The set's text files, which use CRLF line ends.
const std::vector<std::string>& TextFileNames();

// File names compare as Windows compares them: without regard to case.
std::string NameKey(const std::string& name);
bool SameName(const std::string& a, const std::string& b);

// The row that stages `name`, or nullptr.
const SetRow* RowStaging(const std::string& name);

// The rows the installer list is to name: all but the list itself and the
// second stage.
std::vector<const SetRow*> ListedRows();

// --print-table: the product folder's expected names as the release
// engineers' document shows them, or one row a line, tab-separated
// (number, resource, type, staged name).
std::string RenderRowsMarkdown();
std::string RenderRowsTsv();
