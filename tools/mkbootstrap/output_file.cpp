#include "output_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "image_file.h"
#include "product_folder.h"
#include "spill_file.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

namespace {

// In the temporary folder, for a device as OUT: "mkbootstrap.NNNNNN.tmp".
constexpr char kTempPrefix[] = "mkbootstrap.";
// Beside OUT: ".NAME.PID.tmp" (and the signer's ".NAME.PID.tmp.signed"),
// ".NAME.lock".
constexpr char kWorkSuffix[] = ".tmp";
constexpr char kSignedSuffix[] = ".tmp.signed";
constexpr char kLockSuffix[] = ".lock";

// Whether `text` is one or more digits.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// ".NAME.<digits>.tmp", ".NAME.<digits>.tmp.signed" and the spill files of
// compressed rows, ".NAME.<digits>.tmp.row<digits>.<digits>", in `folder`.
std::vector<fs::path> StaleWorkFiles(const fs::path& folder, const std::string& name) {
  std::vector<fs::path> found;
  std::error_code ec;
  const std::string head = "." + name + ".";
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().u8string();
    if (file.compare(0, head.size(), head) != 0) continue;
    const std::string rest = file.substr(head.size());
    const size_t dot = rest.find('.');
    if (dot == std::string::npos || !AllDigits(rest.substr(0, dot))) continue;
    const std::string tail = rest.substr(dot);
    bool stale = tail == kWorkSuffix || tail == kSignedSuffix;
    const std::string spill = std::string(kWorkSuffix) + kSpillMark;
    if (!stale && tail.compare(0, spill.size(), spill) == 0) {
      const std::string numbers = tail.substr(spill.size());
      const size_t between = numbers.find('.');
      stale = between != std::string::npos && AllDigits(numbers.substr(0, between)) &&
              AllDigits(numbers.substr(between + 1));
    }
    if (stale) found.push_back(it->path());
  }
  return found;
}

// Writes `path` from its start; messages name `shown`, the file the user
// asked for. A work file is written as a SharedFile, so that an interrupt
// can remove it meanwhile on Windows too; a device as OUT through the
// standard library, which opens whatever the system calls a device.
void WriteAll(const std::string& path, const std::string& shown,
              const std::function<void(const OutputFile::ByteSink&)>& produce, bool device) {
  uint64_t total = 0;
  bool written = true;
  if (!device) {
    SharedFile out;
    std::string why;
    if (!out.Rewrite(path, why)) throw std::runtime_error("cannot open " + shown + " for writing");
    produce([&](const uint8_t* data, size_t size) {
      if (written) written = out.Append(data, size, why);
      total += size;
    });
  } else {
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot open " + shown + " for writing");
    produce([&](const uint8_t* data, size_t size) {
      if (out) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
      total += size;
    });
    out.flush();
    written = static_cast<bool>(out);
    out.close();
    written = written && !out.fail();
  }
  if (!written)
    throw std::runtime_error("cannot write " + shown + " (" + std::to_string(total) +
                             " bytes): the disk may be full");
}

}  // namespace

OutputFile::OutputFile(std::string destination)
    : destination_(std::move(destination)), workFile_([](const std::string& path) {
        std::error_code ignored;
        fs::remove(fs::u8path(path), ignored);
      }) {
  const fs::path out = fs::u8path(destination_);
  fs::path folder = out.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  const fs::file_status folderStatus = fs::status(folder, ec);
  if (!fs::exists(folderStatus))
    throw std::runtime_error("the folder of " + destination_ + " does not exist");
  if (!fs::is_directory(folderStatus)) throw std::runtime_error("the folder of " + destination_ + " is not a folder");
  const fs::file_status st = fs::status(out, ec);
  if (fs::is_directory(st)) throw std::runtime_error(destination_ + " is a folder");
  inPlace_ = fs::exists(st) && !fs::is_regular_file(st);
  if (inPlace_) {
    // Named and made by the first WriteWorkFile, in the temporary folder.
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) throw std::runtime_error("no temporary folder for the work file: " + ec.message());
    tempFolder_ = temp.u8string();
    return;
  }
  // One run at a time writes OUT: the lock beside it says which. Taking it
  // creates a file, which proves the folder writable before any work.
  const std::string name = out.filename().u8string();
  const std::string lockPath = (folder / fs::u8path("." + name + kLockSuffix)).u8string();
  bool busy = false;
  std::string holder, error;
  if (!lock_.Acquire(lockPath, busy, holder, error)) {
    if (busy)
      throw std::runtime_error("another mkbootstrap" + (holder.empty() ? std::string() : " (process " + holder + ")") +
                               " is writing " + destination_ + " now; run again once it has finished");
    throw std::runtime_error("cannot write in the folder of " + destination_ + ": " + error);
  }
  SetInterruptLockPath(lockPath);
  // Work files of runs that were killed: under the lock, no live run has one.
  for (const auto& stale : StaleWorkFiles(folder, name)) fs::remove(stale, ec);
  work_ = (folder / fs::u8path("." + name + "." + std::to_string(CurrentProcessId()) + kWorkSuffix)).u8string();
  if (!workFile_.Create(work_, [&error](const std::string& path) { return CreateNewFile(path, error); })) {
    // The lock goes with this object's members: off the interrupt's list
    // first, so an interrupt never removes a lock another run took since.
    SetInterruptLockPath("");
    throw std::runtime_error("cannot write in the folder of " + destination_ + ": " + error);
  }
}

OutputFile::~OutputFile() {
  if (!committed_) RemoveWorkFile();
  SetInterruptLockPath("");
}

void OutputFile::RemoveWorkFile() { workFile_.Discard(); }

std::string OutputFile::ScratchBase() const {
  if (!inPlace_) return work_;
  return (fs::u8path(tempFolder_) / fs::u8path(kTempPrefix + std::to_string(CurrentProcessId()))).u8string();
}

void OutputFile::WriteWorkFile(const std::vector<uint8_t>& bytes) {
  WriteWorkFile([&](const ByteSink& sink) { sink(bytes.data(), bytes.size()); });
}

void OutputFile::WriteWorkFile(const std::function<void(const ByteSink&)>& produce) {
  // Errors name OUT: the work file is ours, and gone once we fail.
  std::string error;
  const auto create = [&error](const std::string& path) { return CreateNewFile(path, error); };
  if (!workFile_.Exists() && inPlace_) {
    // A name taken is no failure of its own: only the last reason counts.
    const auto taken = [&error](const std::string& path) {
      std::error_code ec;
      if (!fs::exists(fs::u8path(path), ec)) return false;
      error.clear();
      return true;
    };
    const std::string folder = (fs::u8path(tempFolder_) / "").u8string();
    if (!workFile_.CreateNumbered(folder, kTempPrefix, kWorkSuffix, create, taken)) {
      if (error.empty()) throw std::runtime_error("no free name for a work file beside " + destination_);
      throw std::runtime_error("cannot write " + destination_ + ": " + error);
    }
    work_ = workFile_.Path();
  }
  if (!workFile_.Exists() && !workFile_.Create(work_, create))
    throw std::runtime_error("cannot write " + destination_ + ": " + error);
  try {
    WriteAll(work_, destination_, produce, /*device=*/false);
  } catch (...) {
    RemoveWorkFile();
    throw;
  }
}

void OutputFile::Commit() {
  if (inPlace_) {
    {
      // In pieces: the set can be too large to hold.
      const FileBytes work(work_);
      WriteAll(destination_, destination_,
               [&](const ByteSink& sink) { ForEachPiece(work, 0, work.Size(), sink); }, /*device=*/true);
    }
    RemoveWorkFile();
  } else {
    std::string error;
    if (!workFile_.Publish([&](const std::string& work) { return ReplaceWithFile(work, destination_, error); }))
      throw std::runtime_error("cannot put the finished set at " + destination_ + ": " + error);
  }
  committed_ = true;
}
