#pragma once
// Files for the targets that run ExpandFile: one scratch folder per process,
// removed at exit, plain whole-file reads and writes (the targets are
// instrumented too, so no library helper per byte), and the native file
// operations without the flush to the disk, which changes nothing the
// expander can see and would cost most of each run.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_io.h"

namespace fuzzfiles {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

inline std::filesystem::path& ScratchPath() {
  static std::filesystem::path dir;
  return dir;
}

inline void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(ScratchPath(), ignored);
}

inline const std::filesystem::path& ScratchDir() {
  std::filesystem::path& dir = ScratchPath();
  if (dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "hzl-fuzz-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    dir = pattern;
    std::atexit(RemoveScratch);
  }
  return dir;
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  Check(f != nullptr);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::filesystem::file_size(path)));
  Check(std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size());
  std::fclose(f);
  return bytes;
}

// Writes the pieces one after the other into a fresh file.
inline void WriteAll(const std::filesystem::path& path, std::initializer_list<std::pair<const uint8_t*, size_t>> pieces) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr);
  for (const auto& piece : pieces)
    if (piece.second > 0) Check(std::fwrite(piece.first, 1, piece.second, f) == piece.second);
  Check(std::fclose(f) == 0);
}

inline void NoFlush(FileHandle) {}

// Installs the native operations without Flush.
inline void UseFilesWithoutFlush() {
  static const FileOps ops = [] {
    FileOps o = NativeFileOps();
    o.Flush = NoFlush;
    return o;
  }();
  SetFileOpsForTesting(&ops);
}

}  // namespace fuzzfiles
