/*
 * Makes, publishes and removes one work file, keeping its path registered with the interrupt
 * clean-up for as long as the object holds it. Create and CreateNumbered take a name; Publish and
 * Discard give it up. Each changes the file and the registration under one InterruptsHeld, so a
 * handler never sees the two disagree.
 */
#include "work_file.h"

#include <random>

#include "interrupt_cleanup.h"

namespace {

// Numbered names tried before giving up; each is made only if it is free.
constexpr int kNumberedAttempts = 64;
// Numbers run from 0 to 999999 with no padding, so names differ in length.
constexpr unsigned kNumbers = 1000000;

}  // namespace

bool WorkFile::Create(const std::string& path, const std::function<bool(const std::string&)>& create) {
  Discard();
  InterruptsHeld held;
  if (!create(path)) return false;
  path_ = path;
  SetInterruptCleanupPath(path_);
  return true;
}

bool WorkFile::CreateNumbered(const std::string& folder, const std::string& prefix, const std::string& suffix,
                              const std::function<bool(const std::string&)>& create,
                              const std::function<bool(const std::string&)>& taken) {
  std::random_device random;
  for (int attempt = 0; attempt < kNumberedAttempts; ++attempt) {
    const std::string candidate = folder + prefix + std::to_string(random() % kNumbers) + suffix;
    if (Create(candidate, create)) return true;
    // A failure on a free name means the folder itself refuses, and another name would fail the
    // same way.
    if (!taken(candidate)) break;
  }
  return false;
}

bool WorkFile::Publish(const std::function<bool(const std::string& work)>& rename) {
  if (path_.empty()) return false;
  InterruptsHeld held;
  const bool renamed = rename(path_);
  if (!renamed) remove_(path_);
  path_.clear();
  SetInterruptCleanupPath("");
  return renamed;
}

void WorkFile::Discard() {
  if (path_.empty()) return;
  InterruptsHeld held;
  remove_(path_);
  path_.clear();
  SetInterruptCleanupPath("");
}
