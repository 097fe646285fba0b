// Win32 form of the file layer: the calls and flags the expander relies on.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "file_io.h"

namespace {

FileHandle FromHandle(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kInvalidFileHandle
                                   : static_cast<FileHandle>(reinterpret_cast<intptr_t>(h));
}
HANDLE ToHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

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

namespace {

FileKind KindOfFileType(DWORD type) {
  switch (type) {
    case FILE_TYPE_DISK: return FileKind::Regular;
    case FILE_TYPE_CHAR: return FileKind::CharacterDevice;
    case FILE_TYPE_PIPE: return FileKind::Fifo;
    default: return FileKind::Other;
  }
}

DWORD StdHandleId(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input: return STD_INPUT_HANDLE;
    case StandardStream::Output: return STD_OUTPUT_HANDLE;
    case StandardStream::Error: return STD_ERROR_HANDLE;
  }
  return STD_ERROR_HANDLE;
}

}  // namespace

FileKind KindOfPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::SymbolicLink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  }
  // Devices such as NUL have no attributes on some systems: ask what an open
  // of the name gives.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return attributes == INVALID_FILE_ATTRIBUTES ? FileKind::Missing : FileKind::Other;
  const FileKind kind = KindOfFileType(GetFileType(h));
  CloseHandle(h);
  return kind;
}

FileKind KindOfHandle(FileHandle handle) {
  const DWORD type = GetFileType(ToHandle(handle));
  if (type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(ToHandle(handle), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return FileKind::Directory;
  }
  return KindOfFileType(type);
}

FileHandle DuplicateStandardStream(StandardStream stream) {
  HANDLE original = GetStdHandle(StdHandleId(stream));
  if (original == nullptr || original == INVALID_HANDLE_VALUE) return kInvalidFileHandle;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return kInvalidFileHandle;
  return FromHandle(copy);
}

bool IsTerminal(StandardStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(StdHandleId(stream)), &mode) != 0;
}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

FileHandle OpenForWritingInPlace(const std::string& path) {
  return FromHandle(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle OpenForReading(const std::string& path) {
  return FromHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateNewFile(const std::string& path) {
  return FromHandle(
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateAnonymousTempFile() {
  char folder[MAX_PATH + 1] = {};
  char name[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "hzl", 0, name) == 0) return kInvalidFileHandle;
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) DeleteFileA(name);
  return FromHandle(h);
}

bool RewindFile(FileHandle handle) {
  return SetFilePointer(ToHandle(handle), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

int64_t SizeOfHandle(FileHandle handle) {
  LARGE_INTEGER size{};
  if (GetFileType(ToHandle(handle)) != FILE_TYPE_DISK || !GetFileSizeEx(ToHandle(handle), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

unsigned DefaultNewFileMode() { return 0666u; }
