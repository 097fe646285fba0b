/*
 * Backs one compressed row with a scratch file. The constructor creates it and Write appends and
 * counts bytes. ReadAt and CopyTo read it back only after Finish, and every failure names OUT.
 */
#include "spill_file.h"

#include <stdexcept>

#include "image_file.h"

SpillFile::SpillFile(std::string path, std::string shown) : shown_(std::move(shown)) {
  std::string why;
  if (!file_.CreateScratch(path, why))
    throw std::runtime_error("cannot write beside " + shown_ + ": a work file cannot be made there (" + why + ")");
}

void SpillFile::Write(const uint8_t* bytes, size_t count) {
  std::string why;
  if (!file_.Append(bytes, count, why)) throw std::runtime_error("cannot write beside " + shown_ + ": " + why);
  // This is counted only after a successful append, so Size matches what the file holds.
  size_ += count;
}

void SpillFile::CopyTo(CompressSink& to) {
  // Finish comes first because ReadAt refuses to read an unfinished file.
  Finish();
  ForEachPiece(*this, 0, size_, [&](const uint8_t* piece, size_t n) { to.Write(piece, n); });
}

void SpillFile::Finish() { finished_ = true; }

void SpillFile::ReadAt(uint64_t at, uint8_t* out, size_t n) const {
  if (!finished_) throw std::logic_error("a spill file is read before it is finished");
  std::string why;
  // The work file's own name means nothing to the user, and it is gone
  // by the time the message is read.
  if (!file_.ReadAt(at, out, n, why))
    throw std::runtime_error("cannot read back a compressed row written beside " + shown_ + ": " + why);
}

std::string SpillPath(const std::string& workPath, size_t job, int parse) {
  // For example, work path "a.work" with job 2 and parse 0 gives "a.work.row2.0".
  return workPath + kSpillMark + std::to_string(job) + "." + std::to_string(parse);
}

std::vector<std::string> SpillPaths(const std::string& workPath, size_t jobs, int parses) {
  std::vector<std::string> paths;
  for (size_t j = 0; j < jobs; ++j)
    for (int p = 0; p < parses; ++p) paths.push_back(SpillPath(workPath, j, p));
  return paths;
}
