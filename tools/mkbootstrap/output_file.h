#pragma once
// The executable's way to OUT: nothing is written to OUT until the file is
// complete, signed when asked and verified.
//
// The bytes go to a new file of our own beside OUT (same folder, so the
// final rename replaces OUT in one step and never crosses file systems), the
// signer and the verifier work on that file, and Commit() renames it over
// OUT. Until then an earlier OUT stays as it was. The file is removed when
// the object goes without Commit() (every failure) and on an interrupt.
//
// OUT may also be a device or a pipe (/dev/null, /dev/full): then the work
// file lives in the system's temporary folder and Commit() writes the bytes
// into OUT in place. A device node is never replaced by a file.
//
// The work file is a platform WorkFile (platform/work_file/work_file.h): made and
// renamed with interrupts held, removed by an interrupt until renamed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/work_file/work_file.h"
#include "tool_platform.h"

class OutputFile {
 public:
  // Throws std::runtime_error when OUT cannot be written at all: its folder
  // does not exist, is no folder or is not writable, OUT is a folder, or
  // another run is writing OUT now (it holds the lock ".NAME.lock" beside
  // OUT; the message names its process). Under the lock, work files of
  // runs that were killed (".NAME.PID.tmp", ".NAME.PID.tmp.signed") are
  // removed, and this run's work file ".NAME.PID.tmp" is created at once.
  explicit OutputFile(std::string destination);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes the work file (created anew). Throws std::runtime_error, with the
  // work file removed, when it cannot be written completely (a full disk).
  void WriteWorkFile(const std::vector<uint8_t>& bytes);
  // The same for bytes too many to hold at once: `produce` hands the file's
  // bytes, in order, to the sink it is given.
  using ByteSink = std::function<void(const uint8_t* data, size_t size)>;
  void WriteWorkFile(const std::function<void(const ByteSink&)>& produce);
  const std::string& WorkPath() const { return work_; }
  // What the names of the run's other files on disk (its spill files) start
  // with: the work file's name beside OUT; for a device as OUT, whose work
  // file is named only when made, a name of this process's own in the
  // temporary folder. Known from construction on.
  std::string ScratchBase() const;

  // Puts the work file's bytes at OUT. Throws std::runtime_error when that
  // fails; OUT is then as it was (a rename), or holds what the device took.
  void Commit();

  bool WritesIntoDevice() const { return inPlace_; }

 private:
  void RemoveWorkFile();

  std::string destination_;
  std::string work_;        // the work file's name: from construction on beside OUT, else once made
  std::string tempFolder_;  // where the work file of a device as OUT is made
  WorkFile workFile_;    // the work file once made: registered, removed unless renamed
  bool inPlace_ = false;
  bool committed_ = false;
  FileLock lock_;  // held from construction to the end, released after the work file is gone
};
