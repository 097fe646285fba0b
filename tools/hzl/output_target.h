#pragma once
// Where one output of hzl goes, and how it comes into being:
//
//   standard output     written as it is;
//   a device, FIFO or   written in place: opened as it is, nothing created,
//   socket, or a link   cut, renamed or removed, with or without -f (the
//   to one              common `-o /dev/stdout` among them);
//   a regular file, or  only with -f, and then replaced by a new file: the
//   a link to one or    link itself, never what it points to;
//   to nothing
//   a new name          a new file.
//
// A new or replacing file is written under a work name beside the
// destination (platform/work_file/staged_file.h) and renamed into place only once it
// is complete and has its mode and time, so the destination is complete or
// as it was, never half-written. Without -f that rename never replaces a
// file, not even one that appeared after the run began.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/file_io.h"
#include "platform/work_file/staged_file.h"

class OutputTarget {
 public:
  OutputTarget() = default;
  ~OutputTarget();  // without Commit: closes, and removes a staged file
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Whether `path` may be written (as above); a message in the tool's voice
  // when not. Touches nothing: for refusing before any work is done.
  static bool MayWrite(const std::string& path, bool force, std::string& error);

  bool OpenStandardOutput(std::string& error);
  bool OpenPath(const std::string& path, bool force, std::string& error);

  FileHandle Handle() const { return staged_.Handle() > 0 ? staged_.Handle() : handle_; }
  const std::string& Name() const { return name_; }

  // All of `size` bytes to the output; false on a failed or short write
  // (LastFileErrorText says why).
  bool Write(const uint8_t* bytes, size_t size);

  // Finishes the output: a staged file gets the mode of `stamp` (or a new
  // file's usual mode when it has none), its time, and its name. False with
  // a message when that fails, and the staged file is removed. A time that
  // could not be kept is no failure but a warning, in `warning`.
  bool Commit(const FileStamp& stamp, std::string& error, std::string& warning);

 private:
  FileHandle handle_ = kInvalidFileHandle;  // standard output or an in-place output
  StagedFile staged_;
  std::string name_;  // for messages
  bool replace_ = false;
};

// "NAME: what: the system's reason", or without the reason when there is none.
std::string WithReason(const std::string& message, const std::string& reason);
