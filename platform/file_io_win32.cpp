// Win32 form of the file layer: the calls and flags the expander relies on
// (the tools' part is in file_tools_win32.cpp).
#include <windows.h>

#include "file_handle_win32.h"
#include "file_io.h"

namespace {

FileHandle OpenExisting(const std::string& path) {
  return FromHandle(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateAlways(const std::string& path) {
  return FromHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads until `count` bytes or the end, as the POSIX form does: a pipe hands
// over what it holds at the moment, and its writer's end is the end of the
// data, not a failure.
int32_t Read(FileHandle handle, void* buffer, int32_t count) {
  int32_t total = 0;
  while (total < count) {
    DWORD done = 0;
    if (!ReadFile(ToHandle(handle), static_cast<char*>(buffer) + total, static_cast<DWORD>(count - total), &done,
                  nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return -1;
    }
    if (done == 0) break;
    total += static_cast<int32_t>(done);
  }
  return total;
}

int32_t Write(FileHandle handle, const void* buffer, int32_t count) {
  DWORD done = 0;
  if (!WriteFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

void Flush(FileHandle handle) { (void)FlushFileBuffers(ToHandle(handle)); }
void Close(FileHandle handle) { (void)CloseHandle(ToHandle(handle)); }
void Delete(const std::string& path) { (void)DeleteFileA(path.c_str()); }

const FileOps kWin32Ops = {OpenExisting, CreateAlways, Read, Write, Flush, Close, Delete};

}  // namespace

const FileOps& NativeFileOps() { return kWin32Ops; }
