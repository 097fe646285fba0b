// Win32 form of the file layer: the calls and flags the expander relies on
// (the tools' part is in file_tools_win32.cpp).
#include <windows.h>

#include "file_handle_win32.h"
#include "file_io.h"
#include "read_request.h"

DWORD g_lastFileError = 0;

namespace {

FileHandle OpenExisting(const std::string& path) {
  return FromHandle(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateAlways(const std::string& path) {
  return FromHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

RawRead ReadOnce(void* context, void* at, int32_t want) {
  RawRead r;
  DWORD done = 0;
  r.succeeded = ReadFile(*static_cast<HANDLE*>(context), at, static_cast<DWORD>(want), &done, nullptr) != 0;
  r.bytes = done;
  if (!r.succeeded) {
    g_lastFileError = GetLastError();
    r.writerGone = g_lastFileError == ERROR_BROKEN_PIPE;
  }
  return r;
}

bool IsPipe(void* context) { return GetFileType(*static_cast<HANDLE*>(context)) == FILE_TYPE_PIPE; }

// A look that takes nothing: it fails with ERROR_BROKEN_PIPE once the
// writer is gone (any failure is taken as the end: there is nothing to wait for).
bool WriterGone(void* context) {
  return !PeekNamedPipe(*static_cast<HANDLE*>(context), nullptr, 0, nullptr, nullptr, nullptr);
}

// Reads until `count` bytes or the end, as the POSIX form does: a pipe hands
// over what it holds at the moment, and only its writer's end is the end of
// the data (see read_request.h).
int32_t Read(FileHandle handle, void* buffer, int32_t count) {
  HANDLE h = ToHandle(handle);
  return ReadRequest(RawReader{ReadOnce, IsPipe, WriterGone, &h}, buffer, count);
}

int32_t Write(FileHandle handle, const void* buffer, int32_t count) {
  DWORD done = 0;
  if (!WriteFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    g_lastFileError = GetLastError();
    return -1;
  }
  return static_cast<int32_t>(done);
}

void Flush(FileHandle handle) { (void)FlushFileBuffers(ToHandle(handle)); }
void Close(FileHandle handle) { (void)CloseHandle(ToHandle(handle)); }
void Delete(const std::string& path) { (void)DeleteFileA(path.c_str()); }

const FileOps kWin32Ops = {OpenExisting, CreateAlways, Read, Write, Flush, Close, Delete};

}  // namespace

const FileOps& NativeFileOps() { return kWin32Ops; }
