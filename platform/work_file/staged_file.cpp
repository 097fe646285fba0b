#include "staged_file.h"

#include "interrupt_cleanup.h"

namespace {

// The folder part of `path`, with its final separator ("" for none).
std::string FolderOf(const std::string& path) {
  const size_t end = path.find_last_of(PathSeparators());
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

}  // namespace

StagedFile::StagedFile() : work_([](const std::string& path) { CurrentFileOps().Delete(path); }) {}

bool StagedFile::Create(const std::string& destination) {
  Discard();
  destination_ = destination;
  const auto create = [this](const std::string& path) {
    handle_ = CreateNewFile(path);
    if (handle_ > 0) return true;
    handle_ = kInvalidFileHandle;
    return false;
  };
  // A name that exists was a clash; otherwise the folder refuses.
  const auto taken = [](const std::string& path) { return KindOfPath(path) != FileKind::Missing; };
  return work_.CreateNumbered(FolderOf(destination), "hzl-", ".part", create, taken);
}

RenameOutcome StagedFile::Publish(bool replace) {
  InterruptsHeld held;  // closed and renamed as one step
  if (handle_ > 0) CurrentFileOps().Close(handle_);
  handle_ = kInvalidFileHandle;
  RenameOutcome outcome = RenameOutcome::Failed;
  work_.Publish([&](const std::string& work) {
    outcome = RenameFile(work, destination_, replace);
    return outcome == RenameOutcome::Done;
  });
  return outcome;
}

void StagedFile::Discard() {
  if (handle_ <= 0 && !work_.Exists()) return;
  InterruptsHeld held;
  if (handle_ > 0) CurrentFileOps().Close(handle_);
  handle_ = kInvalidFileHandle;
  work_.Discard();
}
