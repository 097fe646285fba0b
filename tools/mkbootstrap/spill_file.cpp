#include "spill_file.h"

#include <filesystem>
#include <stdexcept>

#include "image_file.h"

namespace fs = std::filesystem;

SpillFile::SpillFile(std::string path, std::string shown) : path_(std::move(path)), shown_(std::move(shown)) {
  out_.open(fs::u8path(path_), std::ios::binary | std::ios::trunc);
  if (!out_) throw std::runtime_error("cannot write beside " + shown_ + ": a work file cannot be made there");
}

SpillFile::~SpillFile() {
  in_.reset();
  if (out_.is_open()) out_.close();
  std::error_code ec;
  fs::remove(fs::u8path(path_), ec);
}

void SpillFile::Write(const uint8_t* bytes, size_t count) {
  out_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  if (!out_) throw std::runtime_error("cannot write beside " + shown_ + ": the disk may be full");
  size_ += count;
}

void SpillFile::CopyTo(CompressSink& to) {
  Finish();
  ForEachPiece(*in_, 0, size_, [&](const uint8_t* piece, size_t n) { to.Write(piece, n); });
}

void SpillFile::Finish() {
  if (in_) return;
  out_.close();
  if (out_.fail()) throw std::runtime_error("cannot write beside " + shown_ + ": the disk may be full");
  try {
    in_ = std::make_unique<FileBytes>(path_);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("cannot read back a compressed row written beside " + shown_);
  }
  if (in_->Size() != size_) throw std::runtime_error("cannot write beside " + shown_ + ": a work file was changed");
}

void SpillFile::ReadAt(uint64_t at, uint8_t* out, size_t n) const {
  if (!in_) throw std::logic_error("a spill file is read before it is finished");
  try {
    in_->ReadAt(at, out, n);
  } catch (const std::runtime_error&) {
    // The work file's own name means nothing to the user, and it is gone
    // by the time the message is read.
    throw std::runtime_error("cannot read back a compressed row written beside " + shown_);
  }
}

std::string SpillPath(const std::string& workPath, size_t job, int parse) {
  return workPath + kSpillMark + std::to_string(job) + "." + std::to_string(parse);
}

std::vector<std::string> SpillPaths(const std::string& workPath, size_t jobs, int parses) {
  std::vector<std::string> paths;
  for (size_t j = 0; j < jobs; ++j)
    for (int p = 0; p < parses; ++p) paths.push_back(SpillPath(workPath, j, p));
  return paths;
}
