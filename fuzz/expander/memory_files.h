#pragma once
// Files for the targets that run ExpandFile, held in memory: a file layer
// (FileOps) over a few named byte vectors, so an input costs no system call
// and a target runs thousands of inputs a second. It answers as the native
// layer does for what the expander asks: a missing file does not open, a
// created one starts empty, reads and writes move a position, a delete
// removes the name.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/file_io.h"

namespace memfiles {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct File {
  std::string name;
  bool exists = false;
  std::vector<uint8_t> bytes;
};

// The two files a target works with.
inline File g_files[2] = {{"in.hzl", false, {}}, {"out.bin", false, {}}};
inline File& Input() { return g_files[0]; }
inline File& Output() { return g_files[1]; }

struct Open {
  File* file = nullptr;
  size_t pos = 0;
};
constexpr FileHandle kMaxHandles = 8;
inline Open g_open[kMaxHandles + 1];

inline File* Find(const std::string& path) {
  for (File& f : g_files)
    if (f.name == path) return &f;
  return nullptr;
}

inline FileHandle NewHandle(File* file) {
  for (FileHandle h = 1; h <= kMaxHandles; ++h) {
    if (!g_open[h].file) {
      g_open[h] = {file, 0};
      return h;
    }
  }
  return kInvalidFileHandle;
}

inline Open* Opened(FileHandle h) { return h > 0 && h <= kMaxHandles && g_open[h].file ? &g_open[h] : nullptr; }

inline FileHandle OpenExisting(const std::string& path) {
  File* f = Find(path);
  return f && f->exists ? NewHandle(f) : kInvalidFileHandle;
}

inline FileHandle CreateAlways(const std::string& path) {
  File* f = Find(path);
  if (!f) return kInvalidFileHandle;
  f->exists = true;
  f->bytes.clear();
  return NewHandle(f);
}

inline int32_t Read(FileHandle h, void* buffer, int32_t count) {
  Open* o = Opened(h);
  if (!o || count < 0) return -1;
  const size_t left = o->file->bytes.size() - o->pos;
  const size_t n = static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
  if (n > 0) std::memcpy(buffer, o->file->bytes.data() + o->pos, n);
  o->pos += n;
  return static_cast<int32_t>(n);
}

inline int32_t Write(FileHandle h, const void* buffer, int32_t count) {
  Open* o = Opened(h);
  if (!o || count < 0) return -1;
  std::vector<uint8_t>& bytes = o->file->bytes;
  const auto n = static_cast<size_t>(count);
  if (bytes.size() < o->pos + n) bytes.resize(o->pos + n);
  if (n > 0) std::memcpy(bytes.data() + o->pos, buffer, n);
  o->pos += n;
  return count;
}

inline void Flush(FileHandle) {}

inline void Close(FileHandle h) {
  if (Open* o = Opened(h)) *o = Open{};
}

inline void Delete(const std::string& path) {
  if (File* f = Find(path)) {
    f->exists = false;
    f->bytes.clear();
  }
}

// Installs the memory files as the file layer, with `input` as the input
// file's contents and no output file; every handle closed.
inline void Reset(const uint8_t* input, size_t size) {
  static const FileOps ops = {OpenExisting, CreateAlways, Read, Write, Flush, Close, Delete};
  SetFileOpsForTesting(&ops);
  for (Open& o : g_open) o = Open{};
  Input().exists = true;
  Input().bytes.assign(input, input + size);
  Output().exists = false;
  Output().bytes.clear();
}

}  // namespace memfiles
