#pragma once
// The paths an interrupt removes, kept where a handler can read them at any
// moment without allocating or locking: each entry a kind, its path and a
// zero, one after another in a fixed buffer. `Char` is the system's path
// character (char on POSIX, wchar_t for Windows' wide calls). Used by the
// two implementations of interrupt_cleanup.h only.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

template <typename Char, size_t kCapacity>
class InterruptCleanupList {
 public:
  // Replaces the entries; one that does not fit is left out. The handler
  // sees the old entries, none, or the new ones, never a mix.
  void Set(const std::vector<std::basic_string<Char>>& files, const std::vector<std::basic_string<Char>>& folders) {
    have_.store(false);
    size_t length = 0;
    const auto add = [this, &length](Char kind, const std::basic_string<Char>& path) {
      if (path.empty() || length + path.size() + 2 > kCapacity) return;
      text_[length] = kind;
      path.copy(text_ + length + 1, path.size());
      text_[length + 1 + path.size()] = Char(0);
      length += path.size() + 2;
    };
    for (const auto& f : files) add(kFile, f);
    for (const auto& d : folders) add(kFolder, d);
    length_ = length;
    if (length > 0) have_.store(true);
  }

  // The files through `removeFile`, then the folders through `removeFolder`.
  template <typename RemoveFile, typename RemoveFolder>
  void RemoveAll(RemoveFile removeFile, RemoveFolder removeFolder) const {
    if (!have_.load()) return;
    for (const Char kind : {kFile, kFolder}) {
      for (size_t at = 0; at < length_; at += PathLength(text_ + at + 1) + 2) {
        if (text_[at] != kind) continue;
        if (kind == kFile) removeFile(text_ + at + 1);
        else removeFolder(text_ + at + 1);
      }
    }
  }

 private:
  static constexpr Char kFile = Char('f');
  static constexpr Char kFolder = Char('d');

  static size_t PathLength(const Char* path) {
    size_t n = 0;
    while (path[n] != Char(0)) ++n;
    return n;
  }

  Char text_[kCapacity];
  size_t length_ = 0;
  std::atomic<bool> have_{false};
};
