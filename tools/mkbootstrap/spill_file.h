#pragma once
// A compressed row on disk while the set is being made: each parse writes
// into a file of its own beside OUT's work file instead of memory, so a set
// of several large rows is never held, and the image is laid out from these
// files once every row has its size. The file is a scratch SharedFile: the
// system removes it when the object goes or the process ends, however it
// ends (an interrupt, a kill). Its name is on the run's interrupt list as well
// (SpillPaths gives the names before the work starts), for the moment
// between its creation and its name's removal.

#include <cstdint>
#include <string>
#include <vector>

#include "row_compression.h"
#include "tool_platform.h"

class SpillFile : public PackedStore {
 public:
  // Creates `path` anew. Messages name `shown` (OUT), never the spill file,
  // which is gone by the time the user reads them. Throws std::runtime_error
  // when it cannot be made.
  SpillFile(std::string path, std::string shown);
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  void Write(const uint8_t* bytes, size_t count) override;  // throws on a full disk
  uint64_t Size() const override { return size_; }
  void CopyTo(CompressSink& to) override;
  void Finish() override;
  void ReadAt(uint64_t at, uint8_t* out, size_t n) const override;

 private:
  std::string shown_;
  SharedFile file_;
  bool finished_ = false;
  uint64_t size_ = 0;
};

// What follows the work file's name in a spill file's: ".row<job>.<parse>".
constexpr char kSpillMark[] = ".row";

// The spill file of parse `parse` of job `job`, beside the work file
// `workPath`: "WORK.rowJOB.PARSE", which the next run removes with the work
// file when this one was killed.
std::string SpillPath(const std::string& workPath, size_t job, int parse);

// Every spill file of `jobs` jobs of `parses` parses each, for the
// interrupt's clean-up list.
std::vector<std::string> SpillPaths(const std::string& workPath, size_t jobs, int parses);
