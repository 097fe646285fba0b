/*
 * Turns the bootstrap's compiled-in PayloadTable into one static list of SetRow, numbered from 1
 * in table order, and builds the name helpers on top of it. Other code finds rows by comparing
 * file names case-insensitively, through ASCII lowercasing. Every pointer to a row points into
 * that single list, which is never rebuilt, so the pointers stay valid for the whole program. The
 * two renderers print the same list for --print-table.
 */
#include "set_rows.h"

#include "payload/payload_table.h"
#include "text/ascii_case.h"

const char* const kSecondStageName = kCompressedSecondStage;
const char* const kSecondStageExpandedName = "Setup.exe";
const char* const kInstallerListName = "Setup.lst";

// An empty staged name is not compressed.
bool SetRow::Compressed() const { return !staged.empty() && staged.back() == '_'; }
std::string SetRow::StoredName() const { return AsciiUpper(resource); }
std::string SetRow::StoredType() const { return AsciiUpper(type); }
// Replaces the last character with "?": "Setup.ex_" gives "Setup.ex?".
std::string SetRow::RawPattern() const { return staged.substr(0, staged.size() - 1) + "?"; }
std::string SetRow::Label() const {
  return "row " + std::to_string(number) + " (" + resource + ", " + staged + ")";
}

std::string SetRow::LabelWith(const std::string& fileName) const {
  // Compares exactly, case included, so "fennimor.CH_" against "Fennimor.ch_" gets the folder's
  // spelling appended.
  return fileName == staged ? Label() : Label() + ": " + fileName;
}

const std::vector<SetRow>& SetRows() {
  // The lambda runs once, on first use, and fills the list; C++ makes this initialisation
  // thread-safe. Row i of the table becomes number i + 1.
  static const std::vector<SetRow> rows = [] {
    std::vector<SetRow> r;
    for (std::size_t i = 0; i < kPayloadRowCount; ++i) {
      const PayloadRow& p = PayloadTable[i];
      r.push_back({static_cast<int>(i + 1), p.resourceName, p.resourceType, p.stagedFileName});
    }
    return r;
  }();
  return rows;
}

const std::vector<std::string>& TextFileNames() {
  static const std::vector<std::string> names = {"Liesmich.txt", "Vertrag.txt", kInstallerListName};
  return names;
}

// Lowercases ASCII letters only; other bytes are kept as they are.
std::string NameKey(const std::string& name) { return AsciiLower(name); }

bool SameName(const std::string& a, const std::string& b) { return NameKey(a) == NameKey(b); }

// Returns the first row whose staged name matches regardless of case.
const SetRow* RowStaging(const std::string& name) {
  for (const SetRow& row : SetRows())
    if (SameName(row.staged, name)) return &row;
  return nullptr;
}

// Leaves out the second stage and the installer list, comparing names regardless of case.
std::vector<const SetRow*> ListedRows() {
  std::vector<const SetRow*> listed;
  for (const SetRow& row : SetRows())
    if (!SameName(row.staged, kSecondStageName) && !SameName(row.staged, kInstallerListName))
      listed.push_back(&row);
  return listed;
}

std::string RenderRowsMarkdown() {
  std::string out =
      "| Row | Resource | Staged file | The product folder holds |\n"
      "|---:|---|---|---|\n";
  for (const SetRow& r : SetRows()) {
    std::string holds;
    // A compressed row accepts either the ready "!HZL" file or the raw file that matches
    // RawPattern.
    if (r.Compressed())
      holds = "`" + r.staged + "` (a \"!HZL\" file, taken as is) or `" + r.RawPattern() +
              "` (the raw file, compressed by mkbootstrap)";
    else
      holds = "`" + r.staged + "`, taken as is";
    out += "| " + std::to_string(r.number) + " | " + r.StoredName() + " | `" + r.staged + "` | " + holds + " |\n";
  }
  return out;
}

std::string RenderRowsTsv() {
  std::string out;
  for (const SetRow& r : SetRows())
    out += std::to_string(r.number) + "\t" + r.resource + "\t" + r.type + "\t" + r.staged + "\n";
  return out;
}
