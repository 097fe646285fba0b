/*
 * Writes a read set's rows into a folder. A plan of names and bytes is built from the rows, with
 * the expanded second stage added on request, and a non-plain name refuses it all. DIR is then
 * checked or made, and a name already taken refuses the run. Every file is written into a
 * per-process work folder, then each is moved into DIR. ExtractionCleanup records what the run
 * made and hands the whole list to the interrupt handler each time it grows. Its destructor always
 * removes the work folder, and the moved files and a DIR it made unless Keep was called after the
 * last move.
 */
#include "set_extraction.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "memory_expansion.h"
#include "set_rows.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

namespace {

// With process id 4242 the work folder is ".mkbootstrap-extract.4242.tmp".
constexpr char kWorkFolderPrefix[] = ".mkbootstrap-extract.";
constexpr char kWorkFolderSuffix[] = ".tmp";

// A staged name is written as is: it must be one plain file name.
bool IsPlainName(const std::string& name) {
  // Rejects empty names, "." and "..", and any name with '/', '\' or ':', so joining it to DIR
  // cannot name a path elsewhere.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// data points into a set entry or into ExtractSet's local `expanded`, both of which outlive the
// plan.
struct PlannedFile {
  std::string name;
  const std::vector<uint8_t>* data;
};

// What this run made in DIR, undone unless Keep() is called: the moved
// files, the work folder, and DIR itself when this run made it. An
// interrupt undoes the same (SetInterruptCleanupEntries), kept in step here.
class ExtractionCleanup {
 public:
  explicit ExtractionCleanup(fs::path dir) : dir_(std::move(dir)) {}
  ExtractionCleanup(const ExtractionCleanup&) = delete;
  ExtractionCleanup& operator=(const ExtractionCleanup&) = delete;
  // The interrupt entries are cleared first, because from here the destructor does the removal
  // itself.
  ~ExtractionCleanup() {
    SetInterruptCleanupEntries({}, {});
    std::error_code ignored;
    // Removed even on success, when the moves have emptied it.
    if (!work_.empty()) fs::remove_all(work_, ignored);
    if (keep_) return;
    // Only paths this run moved in are listed, so files in DIR before the run are never removed.
    for (const auto& p : moved_) fs::remove(p, ignored);
    // fs::remove fails on a non-empty folder, and the error is ignored, so a DIR holding anything
    // else stays.
    if (madeDir_) fs::remove(dir_, ignored);  // only when empty
  }
  void MadeDir() {
    madeDir_ = true;
    Arm();
  }
  // The work folder and the files that will be written into it.
  void Work(const fs::path& work, const std::vector<std::string>& names) {
    work_ = work;
    // Recorded before any file is written, so an interrupt during writing covers files that are
    // only partly written.
    for (const auto& n : names) workFiles_.push_back((work / fs::u8path(n)).u8string());
    Arm();
  }
  // Only once it is ours: a file made there by another is never removed.
  void Moved(const fs::path& path) {
    moved_.push_back(path);
    Arm();
  }
  void Keep() {
    keep_ = true;
    SetInterruptCleanupEntries({}, {});
  }

 private:
  // Rebuilds the full list each time, because SetInterruptCleanupEntries is given the whole set of
  // files and folders.
  void Arm() const {
    std::vector<std::string> files = workFiles_;
    for (const auto& m : moved_) files.push_back(m.u8string());
    std::vector<std::string> folders;
    if (!work_.empty()) folders.push_back(work_.u8string());
    if (madeDir_) folders.push_back(dir_.u8string());
    SetInterruptCleanupEntries(files, folders);
  }

  fs::path dir_;
  fs::path work_;
  std::vector<std::string> workFiles_;
  std::vector<fs::path> moved_;
  bool madeDir_ = false;
  bool keep_ = false;
};

// A failed open skips the write and leaves the stream failed; the one check after close also
// catches errors from the final flush.
void WriteWhole(const fs::path& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.u8string());
}

}  // namespace

std::vector<ExtractedFile> ExtractSet(const SetFile& set, const std::string& dirText, const ExtractionOptions& options,
                                      std::vector<std::string>& warnings) {
  const fs::path dir = fs::u8path(dirText);
  std::vector<PlannedFile> plan;
  const std::vector<uint8_t>* secondStage = nullptr;
  for (const SetRowResource& r : set.rows) {
    plan.push_back({r.row->staged, &r.entry->data});
    // Should several rows carry the second stage's name, the last one is expanded.
    if (SameName(r.row->staged, kSecondStageName)) secondStage = &r.entry->data;
  }
  std::vector<uint8_t> expanded;
  if (options.expand) {
    if (!secondStage) throw std::runtime_error(std::string("the set holds no ") + kSecondStageName + " to expand");
    size_t trailing = 0;
    // Expansion and its errors happen before anything on disk is touched.
    expanded = ExpandInMemory(*secondStage, kSecondStageName, &trailing);
    if (trailing) warnings.push_back(TrailingText(kSecondStageName, trailing) + ", which the bootstrap ignores");
    plan.push_back({kSecondStageExpandedName, &expanded});
  }
  // Every name is checked before DIR is made or listed.
  for (const PlannedFile& f : plan)
    if (!IsPlainName(f.name)) throw std::runtime_error("refusing to write \"" + f.name + "\": not a plain file name in " + dirText);

  ExtractionCleanup cleanup(dir);
  std::error_code ec;
  // A failed status reads as not existing; create_directory then reports the real error.
  const fs::file_status status = fs::status(dir, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) throw std::runtime_error(dirText + " is not a folder");
  } else {
    // create_directory returns false when the folder already exists, which is reported as "it
    // exists".
    if (!fs::create_directory(dir, ec) || ec)
      throw std::runtime_error("cannot make the folder " + dirText + ": " + (ec ? ec.message() : "it exists"));
    cleanup.MadeDir();
  }
  // Names taken already, by Windows' rule of case.
  std::vector<std::string> taken;
  // Each entry is compared with every planned name. It is replaceable only with overwrite, the
  // same exact spelling, and not a folder. E.g. with -f an existing "SETUP.EX_" against
  // "Setup.ex_" is still taken. An is_directory error sets ec, ends the loop and throws below.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string existing = it->path().filename().u8string();
    for (const PlannedFile& f : plan) {
      if (!SameName(existing, f.name)) continue;
      const bool replaceable = options.overwrite && existing == f.name && !it->is_directory(ec);
      if (!replaceable) taken.push_back(existing);
    }
  }
  if (ec) throw std::runtime_error("cannot list the folder " + dirText + ": " + ec.message());
  if (!taken.empty()) {
    // Sorted so the message lists the names in a fixed order.
    std::sort(taken.begin(), taken.end());
    std::string list;
    for (const auto& t : taken) list += (list.empty() ? "" : ", ") + t;
    throw std::runtime_error(dirText + " holds " + list +
                             (options.overwrite ? " (a folder, or a name differing only in case)"
                                                : "; nothing written (-f replaces files of the same names)"));
  }

  // Being inside DIR, each later move stays within DIR's volume.
  const fs::path work = dir / (kWorkFolderPrefix + std::to_string(CurrentProcessId()) + kWorkFolderSuffix);
  if (!fs::create_directory(work, ec) || ec)
    throw std::runtime_error("cannot make the work folder " + work.u8string() + ": " + (ec ? ec.message() : "it exists"));
  std::vector<std::string> names;
  for (const PlannedFile& f : plan) names.push_back(f.name);
  // The cleanup learns of the work folder and its files before the first write.
  cleanup.Work(work, names);
  std::vector<ExtractedFile> written;
  for (const PlannedFile& f : plan) {
    WriteWhole(work / fs::u8path(f.name), *f.data);
    // The size is taken from the planned data, not from the file on disk.
    written.push_back({f.name, f.data->size()});
  }
  // Every write finishes before the first move, so a failed write leaves DIR as it was.
  for (const PlannedFile& f : plan) {
    const std::string from = (work / fs::u8path(f.name)).u8string();
    const std::string to = (dir / fs::u8path(f.name)).u8string();
    std::string error;
    bool moved = false;
    {
      // The file at its name and the entry that removes it on an interrupt
      // come as one step.
      InterruptsHeld held;
      moved = options.overwrite ? ReplaceWithFile(from, to, error) : RenameWithoutReplacing(from, to, error);
      if (moved) cleanup.Moved(to);
    }
    // Files moved before this failure are removed by the cleanup's destructor.
    if (!moved) throw std::runtime_error("cannot put " + f.name + " into " + dirText + ": " + error);
  }
  // After Keep, the destructor removes only the work folder.
  cleanup.Keep();
  return written;
}
