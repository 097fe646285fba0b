/*
 * Writes a file under a random work name in its destination's folder, then renames it into place
 * or deletes it. Create opens the file and registers its path for clean-up on interrupt. Publish
 * and Discard close it, rename or delete it, and clear that registration, each with interrupts
 * held.
 */
#include "staged_file.h"

#include <random>

#include "interrupt_cleanup.h"

namespace {

// Work names tried before giving up; each is created only if it is free.
constexpr int kWorkNameAttempts = 64;
// Candidate numbers run from 0 to 999999, giving names such as hzl-48213.part.
constexpr unsigned kWorkNameNumbers = 1000000;

// The folder part of `path`, with its final separator ("" for none).
std::string FolderOf(const std::string& path) {
  const size_t end = path.find_last_of(PathSeparators());
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

}  // namespace

bool StagedFile::Create(const std::string& destination) {
  Discard();
  destination_ = destination;
  const std::string folder = FolderOf(destination);
  std::random_device random;
  for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
    const std::string candidate = folder + "hzl-" + std::to_string(random() % kWorkNameNumbers) + ".part";
    InterruptsHeld held;
    handle_ = CreateNewFile(candidate);
    if (handle_ > 0) {
      work_ = candidate;
      SetInterruptCleanupPath(work_);
      return true;
    }
    // If the create failed while the candidate still does not exist, it was no name clash, so
    // further names would fail the same way.
    if (KindOfPath(candidate) == FileKind::Missing) break;  // not a clash: the folder refuses
  }
  handle_ = kInvalidFileHandle;
  return false;
}

RenameOutcome StagedFile::Publish(bool replace) {
  InterruptsHeld held;
  if (handle_ > 0) CurrentFileOps().Close(handle_);
  handle_ = kInvalidFileHandle;
  const RenameOutcome outcome = RenameFile(work_, destination_, replace);
  // Any outcome but Done deletes the work file, so nothing stays under the work name.
  if (outcome != RenameOutcome::Done) CurrentFileOps().Delete(work_);
  work_.clear();
  SetInterruptCleanupPath("");
  return outcome;
}

void StagedFile::Discard() {
  if (handle_ <= 0 && work_.empty()) return;
  InterruptsHeld held;
  if (handle_ > 0) CurrentFileOps().Close(handle_);
  handle_ = kInvalidFileHandle;
  if (!work_.empty()) CurrentFileOps().Delete(work_);
  work_.clear();
  SetInterruptCleanupPath("");
}
