#include "output_file.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "product_folder.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

namespace {

// How many names to try before giving up on a work file.
constexpr int kWorkNameAttempts = 100;

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes, std::ios::openmode mode) {
  std::ofstream out(fs::u8path(path), std::ios::binary | mode);
  if (!out) throw std::runtime_error("cannot open " + path + " for writing");
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  const bool written = static_cast<bool>(out);
  out.close();
  if (!written || out.fail())
    throw std::runtime_error("cannot write " + path + " (" + std::to_string(bytes.size()) +
                             " bytes): the disk may be full");
}

}  // namespace

OutputFile::OutputFile(std::string destination) : destination_(std::move(destination)) {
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
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) throw std::runtime_error("no temporary folder for the work file: " + ec.message());
    folder = temp;
  }
  std::random_device random;
  const std::string base = inPlace_ ? "mkbootstrap" : "." + out.filename().u8string();
  std::string error;
  for (int attempt = 0; attempt < kWorkNameAttempts && work_.empty(); ++attempt) {
    const std::string candidate = (folder / fs::u8path(base + "." + std::to_string(random() % 1000000u) + ".tmp")).u8string();
    if (!fs::exists(fs::u8path(candidate), ec)) work_ = candidate;
  }
  if (work_.empty()) throw std::runtime_error("no free name for a work file beside " + destination_);
}

OutputFile::~OutputFile() {
  if (!committed_) RemoveWorkFile();
}

void OutputFile::RemoveWorkFile() {
  if (!workExists_) return;
  SetInterruptCleanupPath("");
  std::error_code ec;
  fs::remove(fs::u8path(work_), ec);
  workExists_ = false;
}

void OutputFile::WriteWorkFile(const std::vector<uint8_t>& bytes) {
  std::string error;
  if (!workExists_) {
    if (!CreateNewFile(work_, error)) throw std::runtime_error("cannot create " + work_ + ": " + error);
    workExists_ = true;
    SetInterruptCleanupPath(work_);
  }
  try {
    WriteAll(work_, bytes, std::ios::trunc);
  } catch (...) {
    RemoveWorkFile();
    throw;
  }
}

std::vector<uint8_t> OutputFile::ReadWorkFile() const {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadRegularFile(work_, bytes, error)) throw std::runtime_error(error);
  return bytes;
}

void OutputFile::Commit() {
  if (inPlace_) {
    WriteAll(destination_, ReadWorkFile(), std::ios::trunc);
    RemoveWorkFile();
  } else {
    std::string error;
    if (!ReplaceWithFile(work_, destination_, error))
      throw std::runtime_error("cannot rename " + work_ + " to " + destination_ + ": " + error);
    SetInterruptCleanupPath("");
    workExists_ = false;
  }
  committed_ = true;
}
