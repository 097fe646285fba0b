/*
 * Checks a product folder's files before a build and gathers the results in Findings, whose
 * errors, warnings and notes Add appends in order. CheckSet visits each resolved row source once.
 * The installer list goes to CheckInstallerList, which splits key=value values into file-name
 * tokens and matches them against the listed rows' staged names. Text files go to CheckLineEnds.
 * The second stage is inspected as a raw program, or expanded with only its first 16,777,216 bytes
 * kept in a ProgramHead for the header checks. Other compressed staged rows must have a container
 * head and, with StagedTests::kNow, are test-expanded by TestStagedRow.
 */
#include "set_checks.h"

#include <cstdio>

#include <stdexcept>
#include <algorithm>

#include "format/container_head.h"
#include "image_file.h"
#include "memory_expansion.h"
#include "product_folder.h"
#include "pe/program_kind.h"

// Keeps each list's order: this object's messages come first, then those of other.
void Findings::Add(const Findings& other) {
  errors.insert(errors.end(), other.errors.begin(), other.errors.end());
  warnings.insert(warnings.end(), other.warnings.begin(), other.warnings.end());
  notes.insert(notes.end(), other.notes.begin(), other.notes.end());
}

namespace {

// ASCII ranges only, so any byte of 0x80 or above is neither a letter nor a digit, whatever the
// locale.
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The characters a file name token may hold: \w (ASCII) and -~$+()!&#.
bool IsNameChar(char c) {
  // Any other byte, non-ASCII ones included, makes the whole token no file name in
  // LooksLikeFileName.
  if (IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '_') return true;
  for (char k : std::string("-~$+()!&#.")) if (c == k) return true;
  return false;
}

// Each of these ends a token in MentionedFileNames, so a quoted value such as "'a.ex_'" still
// yields a.ex_.
bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == ',' || c == ';' ||
         c == '|' || c == '"' || c == '\'';
}

// Strips ASCII whitespace at both ends, e.g. "  [General] " gives "[General]"; an empty or
// all-blank string gives "".
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  // The end cannot be npos here, because at least the character at b is not whitespace.
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Lines split at CRLF, LF or CR.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out.push_back(cur);
      cur.clear();
      // The LF of a CRLF pair is skipped so the pair ends one line rather than adding an empty
      // one.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // Text after the last end is always pushed, so "a\r\nb\n" gives "a", "b", "" and empty text
  // gives one empty line; the indexes match the 1-based line numbers in messages.
  out.push_back(cur);
  return out;
}

// Up to 60 characters of a line, quoted for a message.
std::string Quoted(const std::string& s) {
  // Cuts by bytes; control bytes and bytes of 0x7F and above are shown as \xNN, e.g. a tab as
  // \x09.
  std::string cut = s.substr(0, 60);
  std::string out = "'";
  for (char c : cut) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Used only to compare the first section's name with "general".
std::string Lower(std::string s) { return NameKey(s); }

}  // namespace

// Every character must be a name character, and the last dot must be neither first nor last. The
// part before it needs a letter; the part after needs a letter or '_'. So "x._" passes, while
// ".profile" and "a.1" fail.
bool LooksLikeFileName(const std::string& token) {
  if (token.empty()) return false;
  for (char c : token)
    if (!IsNameChar(c)) return false;
  // Only the last dot splits: in "setup.v2.ex_" the base is "setup.v2" and the extension "ex_".
  const size_t dot = token.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == token.size()) return false;
  bool baseLetter = false, extLetter = false;
  for (size_t i = 0; i < dot; ++i) baseLetter = baseLetter || IsAsciiAlpha(token[i]);
  for (size_t i = dot + 1; i < token.size(); ++i) extLetter = extLetter || IsAsciiAlpha(token[i]) || token[i] == '_';
  return baseLetter && extLetter;
}

// Each token between separators keeps only what follows its last slash or backslash. The name is
// kept when that part looks like a file name; duplicates are kept, in order. E.g. "C:\Data\a.ex_,
// b.w_" gives "a.ex_" and "b.w_", since ':' is no separator.
std::vector<std::string> MentionedFileNames(const std::string& value) {
  std::vector<std::string> names;
  std::string token;
  auto flush = [&] {
    const size_t slash = token.find_last_of("\\/");
    const std::string last = slash == std::string::npos ? token : token.substr(slash + 1);
    if (!last.empty() && LooksLikeFileName(last)) names.push_back(last);
    token.clear();
  };
  for (char c : value) {
    if (IsSeparator(c))
      flush();
    else
      token += c;
  }
  // Picks up a final token with no separator after it; runs of separators flush empty tokens,
  // which are dropped.
  flush();
  return names;
}

// Blank lines and ';' comments are skipped. The first "[...]" line names the section, and any
// other line before it is an error that ends the check at once. Lines without '=' get warnings.
// Every value's file names are collected with their line numbers, then matched against the listed
// rows in both directions.
Findings CheckInstallerList(const std::vector<uint8_t>& data, const std::vector<const SetRow*>& listed,
                            const std::string& label) {
  Findings f;
  const std::string text(data.begin(), data.end());
  bool haveSection = false;
  size_t sectionLine = 0;
  std::string section;
  std::vector<std::pair<size_t, std::string>> mentions;
  const auto lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t lineno = i + 1;
    const std::string s = Trim(lines[i]);
    if (s.empty() || s[0] == ';') continue;
    // The first ']' closes the header, so "[a]b]" names the section "a"; a line starting with '['
    // but without ']' is read as a key=value line.
    const size_t close = s.find(']');
    if (s[0] == '[' && close != std::string::npos) {
      // What follows the closing bracket ("[General] ; main") is ignored.
      if (!haveSection) {
        haveSection = true;
        sectionLine = lineno;
        // Only the first section's name is kept; later headers are skipped, but their keys' values
        // are still searched for names.
        section = Trim(s.substr(1, close - 1));
      }
      continue;
    }
    if (!haveSection) {
      std::string hint;
      // Checked on the untrimmed line: Trim leaves a byte-order mark in place, so a marked first
      // line does not start with '[' and lands here.
      if (lines[i].compare(0, 3, "\xef\xbb\xbf") == 0)
        hint = " (the file starts with a UTF-8 byte-order mark; save it without one)";
      f.errors.push_back(label + " line " + std::to_string(lineno) + ": expected the section [General] first, found " +
                         Quoted(s) + hint);
      return f;
    }
    const size_t eq = s.find('=');
    if (eq == std::string::npos) {
      f.warnings.push_back(label + " line " + std::to_string(lineno) +
                           ": neither a section, a key=value line nor a comment: " + Quoted(s));
      continue;
    }
    // Only what follows the first '=' is searched; the key is ignored.
    for (const auto& name : MentionedFileNames(s.substr(eq + 1))) mentions.emplace_back(lineno, name);
  }
  // Reached only when every line was blank or a comment, since any other line before a section has
  // already returned.
  if (!haveSection) {
    f.errors.push_back(label + " has no section; its first section must be [General]");
    return f;
  }
  if (Lower(section) != "general") {
    f.errors.push_back(label + " line " + std::to_string(sectionLine) + ": the first section is [" + section +
                       "], not [General]");
    return f;
  }
  // A mention marks every row with that staged name, because the loop does not stop at the first
  // match.
  std::vector<bool> named(listed.size(), false);
  for (const auto& [lineno, name] : mentions) {
    bool known = false;
    for (size_t k = 0; k < listed.size(); ++k) {
      if (SameName(listed[k]->staged, name)) {
        named[k] = true;
        known = true;
      }
    }
    // Unknown names are warned about only when rows are listed, because the message quotes the
    // first and last listed row numbers.
    if (!known && !listed.empty())
      f.warnings.push_back(label + " line " + std::to_string(lineno) + ": names " + name +
                           ", which is not the staged file of rows " + std::to_string(listed.front()->number) +
                           " to " + std::to_string(listed.back()->number));
  }
  // Each listed row that no mention matched gets its own warning, with its number and resource.
  for (size_t k = 0; k < listed.size(); ++k)
    if (!named[k]) f.warnings.push_back(label + " does not name " + listed[k]->staged + " (row " + std::to_string(listed[k]->number) +
                                            ", " + listed[k]->resource + ")");
  return f;
}

Findings CheckLineEnds(const std::vector<uint8_t>& data, const std::string& label) {
  Findings f;
  size_t bareLf = 0, bareCr = 0, first = 0, line = 1;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 0x0A) {
      // i == 0 covers a file starting with LF without reading before the data.
      if (i == 0 || data[i - 1] != 0x0D) {
        ++bareLf;
        // first == 0 means unset, since line numbers start at 1.
        if (!first) first = line;
      }
      ++line;
    } else if (data[i] == 0x0D && (i + 1 >= data.size() || data[i + 1] != 0x0A)) {
      ++bareCr;
      if (!first) first = line;
      ++line;
    }
  }
  if (bareLf || bareCr) {
    std::string parts;
    if (bareLf) parts = std::to_string(bareLf) + " line(s) end in LF alone";
    if (bareCr) parts += (parts.empty() ? "" : " and ") + std::to_string(bareCr) + " in CR alone";
    f.warnings.push_back(label + ": " + parts + " (first: line " + std::to_string(first) +
                         "); the set's text files use CRLF");
  }
  return f;
}

namespace {

// Maps the inspected kind to a severity: a GUI x86 program gives only a note, a console program a
// warning, and the other listed kinds an error that ends with what the bootstrap needs.
Findings JudgeSecondStage(const pe::ProgramInspection& found, const std::string& label) {
  Findings f;
  const std::string need = "; the bootstrap needs a 32-bit x86 Windows program";
  switch (found.kind) {
    case pe::ProgramKind::kWindowsGuiX86:
      f.notes.push_back(label + " is " + found.description);
      break;
    case pe::ProgramKind::kConsoleProgram:
      // The description says what follows: a console window beside it.
      f.warnings.push_back(label + " is " + found.description + "; it runs all the same");
      break;
    case pe::ProgramKind::kNotPe:
    case pe::ProgramKind::kDll:
    case pe::ProgramKind::kOtherMachine:
    case pe::ProgramKind::kOtherSubsystem:
      f.errors.push_back(label + " is " + found.description + need);
      break;
  }
  return f;
}

// How much of an expanded second stage is kept for its headers: a program
// whose headers reach further is judged no program (a false refusal, for
// odd files only, never a false success).
constexpr size_t kSecondStageHead = 16 << 20;

// An expanded program's first bytes, standing for the whole of `size` bytes
// as far as its headers go.
class ProgramHead : public ByteSource {
 public:
  // Holds a reference, so the head vector must outlive this object; CheckSet builds it from a
  // local that lives across the call. Size reports the full expanded size, though only head_'s
  // bytes can be read.
  ProgramHead(const std::vector<uint8_t>& head, uint64_t size) : head_(head), size_(size) {}
  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t at, uint8_t* out, size_t n) const override {
    // Written as n > size - at after at > size, so at + n cannot overflow. E.g. with a 100-byte
    // head, at 90 and n 20 gives 20 > 10 and throws.
    if (at > head_.size() || n > head_.size() - at)
      throw pe::PeError("cut short: its headers reach beyond the first " + std::to_string(head_.size()) + " bytes");
    std::copy(head_.begin() + static_cast<std::ptrdiff_t>(at), head_.begin() + static_cast<std::ptrdiff_t>(at + n), out);
  }

 private:
  const std::vector<uint8_t>& head_;
  uint64_t size_;
};

// A file shorter than ContainerHeadSize is false without reading; otherwise the verdict is
// ParseContainerHead's on its first bytes. Each call opens the file again.
bool HasHead(const RowSource& src) {
  const FileBytes file(src.path);
  if (file.Size() < ContainerHeadSize) return false;
  uint8_t bytes[ContainerHeadSize];
  file.ReadAt(0, bytes, ContainerHeadSize);
  ContainerHead head;
  return ParseContainerHead(bytes, ContainerHeadSize, head);
}

// A file the checks read whole: the installer list and the text files,
// which are small; read one at a time and dropped after its check.
std::vector<uint8_t> WholeFile(const RowSource& src) {
  // Throws runtime_error with ReadRegularFile's message; CheckSet does not catch it, so an
  // unreadable list or text file ends CheckSet with the exception rather than a finding.
  std::vector<uint8_t> data;
  std::string error;
  if (!ReadRegularFile(src.path, data, error)) throw std::runtime_error(error);
  return data;
}

}  // namespace

// Inspects the whole image held in memory.
Findings CheckSecondStage(const std::vector<uint8_t>& data, const std::string& label) {
  return JudgeSecondStage(pe::InspectProgram(data), label);
}

// A pe::PeError from reading the head or inspecting it, ProgramHead's cut-short error included,
// becomes a NotAProgram verdict and so an error finding.
Findings CheckSecondStage(const ByteSource& file, const std::string& label) {
  try {
    return JudgeSecondStage(pe::InspectProgram(ReadImageHead(file)), label);
  } catch (const pe::PeError& e) {
    return JudgeSecondStage(pe::NotAProgram(e.what()), label);
  }
}

// Expands the whole file from offset 0 without keeping output; a runtime_error from the expansion
// becomes an error finding.
Findings TestStagedRow(const RowSource& src) {
  Findings f;
  const std::string what = src.row->LabelWith(src.name);
  try {
    const FileBytes file(src.path);
    const ExpansionCheck check = TestExpansion(file, 0, file.Size(), what);
    if (check.trailing) f.warnings.push_back(TrailingText(src.name, check.trailing) + ", which the bootstrap ignores");
  } catch (const std::runtime_error& e) {
    f.errors.push_back(std::string(e.what()) + "; the bootstrap could not expand it");
  }
  return f;
}

// The cheap tests come first, so HasHead opens only compressed staged rows that are not the second
// stage.
bool IsTestedByExpansion(const RowSource& src) {
  return src.kind == SourceKind::Staged && src.row->Compressed() && !SameName(src.row->staged, kSecondStageName) &&
         HasHead(src);
}

// The list and text-file checks run for every matching row, apart from the chain that follows.
// That chain handles a raw second stage, a staged second stage, a compressed staged row without a
// head, and last the test expansion of the remaining headed rows.
Findings CheckSet(const Resolution& folder, StagedTests staged) {
  Findings f;
  for (const RowSource& src : folder.sources) {
    const SetRow& row = *src.row;
    if (SameName(row.staged, kInstallerListName)) f.Add(CheckInstallerList(WholeFile(src), ListedRows(), src.name));
    for (const auto& text : TextFileNames())
      if (SameName(row.staged, text)) f.Add(CheckLineEnds(WholeFile(src), src.name));
    const bool secondStage = SameName(row.staged, kSecondStageName);
    // Inspected from the raw file's head through FileBytes, without reading it whole.
    if (secondStage && src.kind == SourceKind::Raw) {
      f.Add(CheckSecondStage(FileBytes(src.path), src.name));
    } else if (secondStage) {
      if (!HasHead(src)) {
        f.errors.push_back(src.name + " is no \"!HZL\" file, so the bootstrap cannot expand it into " +
                           kSecondStageExpandedName);
        continue;
      }
      try {
        // Expanded as a whole to test it, but only its head is kept for
        // the program's checks.
        std::vector<uint8_t> head;
        const FileBytes file(src.path);
        // The whole stream is expanded and so tested, but the sink stops keeping bytes at
        // kSecondStageHead, keeping only the part of a chunk that still fits.
        const ExpansionCheck check = TestExpansion(file, 0, file.Size(), src.name, [&](const uint8_t* d, size_t n) {
          if (head.size() < kSecondStageHead)
            head.insert(head.end(), d, d + std::min(n, kSecondStageHead - head.size()));
        });
        if (check.trailing) f.warnings.push_back(TrailingText(src.name, check.trailing) + ", which the bootstrap ignores");
        // The full expanded size goes with the kept head, so the inspection sees the program's
        // true size.
        f.Add(CheckSecondStage(ProgramHead(head, check.expanded),
                               std::string(kSecondStageExpandedName) + " (expanded from " + src.name + ")"));
      } catch (const std::runtime_error& e) {
        f.errors.push_back(std::string(e.what()) + "; the bootstrap could not expand it into " + kSecondStageExpandedName);
      }
    } else if (row.Compressed() && src.kind == SourceKind::Staged && !HasHead(src)) {
      f.errors.push_back(row.LabelWith(src.name) + " is no \"!HZL\" file; put the raw file " + row.RawPattern() +
                         " there instead");
    } else if (IsTestedByExpansion(src) && staged == StagedTests::kNow) {
      f.Add(TestStagedRow(src));
    }
  }
  return f;
}
