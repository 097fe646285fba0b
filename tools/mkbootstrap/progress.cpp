/*
 * Formatting for progress lines, plus the output functions, which all share one quiet flag. Say,
 * Note and Warn print nothing once it is set; Error always prints.
 */
#include "progress.h"

#include <cstdio>

std::string GroupedNumber(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits from it to the end:
    // 1234567 gets commas before index 1 and index 4, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string SavedPercent(uint64_t raw, uint64_t packed) {
  const double saved = raw ? 100.0 * (static_cast<double>(raw) - static_cast<double>(packed)) / static_cast<double>(raw) : 0.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5.1f%%", saved);
  return buf;
}

std::string RowPrefix(const SetRow& row) {
  const size_t count = SetRows().size();
  // The row number is padded to the width of the row count, so with 16 rows row 4 reads " 4/16".
  const int width = static_cast<int>(std::to_string(count).size());
  char buf[128];
  std::snprintf(buf, sizeof buf, "[%*d/%zu] %-7s %-24s ", width, row.number, count, row.StoredName().c_str(),
                row.staged.c_str());
  return buf;
}

namespace {
bool g_quiet = false;
}  // namespace

void SetQuiet(bool quiet) { g_quiet = quiet; }
bool Quiet() { return g_quiet; }

void Say(const std::string& text) {
  if (g_quiet) return;
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
}

void Note(const std::string& text) { Say("note: " + text); }

void Warn(const std::string& text) {
  if (g_quiet) return;
  // Standard output is flushed first, so lines keep their order when both streams go to one
  // terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "mkbootstrap: warning: %s\n", text.c_str());
  std::fflush(stderr);
}

void Error(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "mkbootstrap: error: %s\n", text.c_str());
  std::fflush(stderr);
}
