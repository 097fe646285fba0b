/*
 * Matches a product folder's file names to the set's rows, and reads files whole for the checks
 * that need them. ResolveProductFolder lists the folder once and sorts the names. For each row of
 * SetRows it looks for the staged name, and failing that for exactly one raw candidate. Every name
 * a row claims goes into `used`, and the names left over are reported in one note. A chosen file
 * is only probed, not read, and its size is checked with RowSizeFault, so all problems, sources
 * and notes come out of one pass in row order.
 */
#include "product_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "set_limits.h"

namespace fs = std::filesystem;

namespace {

// How many names of files left out a note lists before it counts the rest.
constexpr size_t kListedLeftOut = 10;

std::string Join(const std::string& folder, const std::string& name) {
  return (fs::u8path(folder) / fs::u8path(name)).u8string();
}

// {"a", "b"} gives "a, b"; an empty list gives "".
std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

std::string RowProblem::Describe() const { return row ? row->Label() + ": " + text : text; }

// Compared by address, so `row` must be the very SetRow object from SetRows() the resolution was
// built from, not a copy.
const RowSource* Resolution::SourceOf(const SetRow& row) const {
  for (const auto& s : sources)
    if (s.row == &row) return &s;
  return nullptr;
}

const RowProblem* Resolution::ProblemOf(const SetRow& row) const {
  for (const auto& p : problems)
    if (p.row == &row) return &p;
  return nullptr;
}

// fs::status follows links, so a link to a regular file passes. The open only proves the file can
// be opened now; nothing is read.
bool ProbeRegularFile(const std::string& path, uint64_t& size, std::string& error) {
  std::error_code ec;
  const fs::path p = fs::u8path(path);
  const fs::file_status st = fs::status(p, ec);
  // When status reports no error code but also no file, this message is used instead.
  if (ec || !fs::exists(st)) {
    error = "cannot read " + path + ": " + (ec ? ec.message() : std::string("No such file or directory"));
    return false;
  }
  if (fs::is_directory(st)) {
    error = path + " is a folder, not a file";
    return false;
  }
  if (!fs::is_regular_file(st)) {
    error = path + " is not a regular file";
    return false;
  }
  const uintmax_t expected = fs::file_size(p, ec);
  if (ec) {
    error = "cannot read " + path + ": " + ec.message();
    return false;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  size = static_cast<uint64_t>(expected);
  return true;
}

// Probing first gives a missing file, a folder or a special file the same messages as the probe.
// The file is then read in one call of the probed size.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  data.clear();
  uint64_t expected = 0;
  if (!ProbeRegularFile(path, expected, error)) return false;
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  data.resize(static_cast<size_t>(expected));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (in.bad()) {
    error = "cannot read " + path + ": read error";
    return false;
  }
  // The read must give exactly the probed size, with nothing after it: a 100-byte file that grew
  // to 120 fails here instead of being cut to 100.
  if (static_cast<size_t>(in.gcount()) != data.size() || in.peek() != std::ifstream::traits_type::eof()) {
    error = path + " changed while it was read";
    return false;
  }
  return true;
}

std::vector<std::string> RawCandidates(const SetRow& row, const std::vector<std::string>& names) {
  const std::string stem = NameKey(row.staged.substr(0, row.staged.size() - 1));
  std::vector<std::string> out;
  for (const auto& n : names) {
    if (n.size() == row.staged.size() && NameKey(n.substr(0, n.size() - 1)) == stem && n.back() != '_')
      out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Resolution ResolveProductFolder(const std::string& folder) {
  Resolution res;
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be listed, or a listing that fails partway, gives only one problem with
  // no row, and no sources or notes.
  fs::directory_iterator it(fs::u8path(folder), ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      names.push_back(it->path().filename().u8string());
    }
  }
  if (ec) {
    res.problems.push_back({nullptr, "cannot list the product folder " + folder + ": " + ec.message()});
    return res;
  }
  std::sort(names.begin(), names.end());

  std::set<std::string> used;
  // Each row gets either one source or one problem, never both; a file over its limit is refused
  // before any of it is read.
  auto take = [&](const SetRow& row, SourceKind kind, const std::string& name) {
    RowSource src{&row, kind, Join(folder, name), name, 0};
    std::string error;
    // Too large a file is refused by its size, before it is read.
    if (!ProbeRegularFile(src.path, src.size, error)) {
      res.problems.push_back({&row, error});
      return;
    }
    // The row's label names a staged file already.
    const std::string tooLarge = RowSizeFault(name == row.staged ? "the file" : name, src.size, kind == SourceKind::Raw);
    if (!tooLarge.empty())
      res.problems.push_back({&row, tooLarge});
    else
      res.sources.push_back(std::move(src));
  };

  for (const SetRow& row : SetRows()) {
    std::vector<std::string> staged;
    for (const auto& n : names)
      if (SameName(n, row.staged)) staged.push_back(n);
    // All the clashing names are marked used, so they are not named a second time in the left-out
    // note.
    if (staged.size() > 1) {
      res.problems.push_back({&row, std::to_string(staged.size()) + " files in " + folder +
                                        " differ only in case: " + JoinNames(staged) + "; keep one"});
      used.insert(staged.begin(), staged.end());
      continue;
    }
    if (staged.size() == 1) {
      used.insert(staged[0]);
      // The staged file wins over raw ones; raw candidates beside it are noted and marked used.
      if (row.Compressed()) {
        const auto ignored = RawCandidates(row, names);
        if (!ignored.empty()) {
          res.notes.push_back(row.Label() + ": " + staged[0] + " taken as is; " + JoinNames(ignored) + " not used");
          used.insert(ignored.begin(), ignored.end());
        }
      }
      take(row, SourceKind::Staged, staged[0]);
      continue;
    }
    if (!row.Compressed()) {
      res.problems.push_back({&row, folder + " holds no such file"});
      continue;
    }
    const auto candidates = RawCandidates(row, names);
    if (candidates.empty()) {
      res.problems.push_back({&row, folder + " holds neither that file nor a raw file " + row.RawPattern()});
      continue;
    }
    used.insert(candidates.begin(), candidates.end());
    // Candidates are marked used before the count is checked, so an ambiguous raw file is named
    // only in the problem.
    if (candidates.size() > 1) {
      res.problems.push_back({&row, std::to_string(candidates.size()) + " raw files match " + row.RawPattern() + ": " +
                                        JoinNames(candidates) + "; keep one (or put the compressed file there)"});
      continue;
    }
    take(row, SourceKind::Raw, candidates[0]);
  }

  std::vector<std::string> unused;
  for (const auto& n : names)
    if (!used.count(n)) unused.push_back(n);
  if (!unused.empty()) {
    // A folder of thousands of files is counted and cut, not listed whole.
    const size_t listed = std::min(unused.size(), kListedLeftOut);
    std::vector<std::string> shown(unused.begin(), unused.begin() + static_cast<std::ptrdiff_t>(listed));
    std::string list = JoinNames(shown);
    if (shown.size() < unused.size()) list += " and " + std::to_string(unused.size() - shown.size()) + " more";
    res.notes.push_back(std::to_string(unused.size()) + (unused.size() == 1 ? " file" : " files") +
                        " not part of the set, left out: " + list);
  }
  return res;
}
