#pragma once
// Where one output of hzl goes, and how it comes into being:
//
//   standard output     written as it is;
//   a device, FIFO or   written in place: opened as it is, nothing created,
//   socket              cut, renamed or removed, with or without -f;
//   a regular file or   only with -f, and then replaced by a new file: the
//   symbolic link       link itself, never what it points to;
//   a new name          a new file.
//
// A new or replacing file is written under a temporary name beside the
// destination and renamed over it only once it is complete and has its time
// and mode, so the destination is complete or as it was, never half-written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_io.h"

// The time and mode a new output takes from its input.
struct FileStamp {
  std::filesystem::file_time_type time;
  std::filesystem::perms perms;
};

// The input's stamp, if it is a file that has one.
std::optional<FileStamp> StampOf(const std::string& path);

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

  FileHandle Handle() const { return handle_; }
  const std::string& Name() const { return name_; }

  // All of `size` bytes to the output; false on a failed or short write.
  bool Write(const uint8_t* bytes, size_t size);

  // Finishes the output: a staged file gets `stamp` (or the default mode for
  // new files) and its name. False with a message when that fails, and the
  // staged file is removed.
  bool Commit(const std::optional<FileStamp>& stamp, std::string& error);

 private:
  void Abandon();

  FileHandle handle_ = kInvalidFileHandle;
  std::string name_;     // for messages
  std::string staged_;   // temporary name while a new file is written; empty otherwise
  bool committed_ = false;
};
