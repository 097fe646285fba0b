#pragma once
// A new file that appears under its name complete or not at all: a work file
// (work_file.h) in the destination's folder, opened through the file layer
// (file_io.h) and renamed into place once complete. The work name is removed
// on every other way out: by the destructor, and by the interrupt handler
// while the file is being written.
//
// The work name is "hzl-NNNNNN.part" whatever the destination is called,
// so it fits wherever the destination's own name does.

#include <string>

#include "platform/core/file_io.h"
#include "work_file.h"

class StagedFile {
 public:
  StagedFile();
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the work file beside `destination`; false when the folder will
  // not take it (LastFileErrorText says why).
  bool Create(const std::string& destination);

  FileHandle Handle() const { return handle_; }
  const std::string& WorkName() const { return work_.Path(); }

  // Closes the file and gives it the destination's name; without `replace`
  // an existing entry of that name is never replaced (NameTaken). On any
  // outcome but Done the work file is gone.
  RenameOutcome Publish(bool replace);

  // Closes and removes the work file, if there is one.
  void Discard();

 private:
  FileHandle handle_ = kInvalidFileHandle;
  std::string destination_;
  WorkFile work_;
};
