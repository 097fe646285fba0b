// Win32 form of what the command-line tools need of the file layer beyond
// the expander's calls (the second half of file_io.h). An object apart from
// the expander's operations: the bootstrap links those alone, and the PE
// linker keeps every function of an object it links (its unwind table
// refers to all of them), with the imports they call.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "file_handle_win32.h"
#include "file_io.h"

namespace {

// GetFileType answers FILE_TYPE_DISK for folders as well as files, so callers that must tell them
// apart check for a folder first; unknown and remote types become Other.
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
    // A reparse point is checked before the folder bit, so a linked folder, which carries both
    // attributes, is reported as SymbolicLink.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::SymbolicLink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  }
  // Devices such as NUL have no attributes on some systems: ask what an open
  // of the name gives.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // Access 0 with every share flag lets the open succeed on names others hold open, and
  // FILE_FLAG_BACKUP_SEMANTICS lets it open folders; an ordinary file also reaches this open and
  // ends as Regular. A name that has attributes but cannot be opened is Other; one with neither is
  // Missing.
  if (h == INVALID_HANDLE_VALUE) return attributes == INVALID_FILE_ATTRIBUTES ? FileKind::Missing : FileKind::Other;
  const FileKind kind = KindOfFileType(GetFileType(h));
  CloseHandle(h);
  return kind;
}

// GetFileType does not separate files from folders on disk, so the handle's attributes decide;
// should that query fail, the handle counts as Regular.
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

// A duplicate is handed out, so closing the returned handle leaves the process's own standard
// stream open. A null handle (no stream attached) and INVALID_HANDLE_VALUE both give
// kInvalidFileHandle. The copy is not inheritable.
FileHandle DuplicateStandardStream(StandardStream stream) {
  HANDLE original = GetStdHandle(StdHandleId(stream));
  if (original == nullptr || original == INVALID_HANDLE_VALUE) return kInvalidFileHandle;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return kInvalidFileHandle;
  return FromHandle(copy);
}

// GetConsoleMode succeeds only for a console, so a stream redirected to a file or pipe is not a
// terminal.
bool IsTerminal(StandardStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(StdHandleId(stream)), &mode) != 0;
}

// Binary mode keeps the C runtime from turning CR LF into LF on input and LF into CR LF on output;
// standard error keeps its mode.
void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

// Read and write sharing, unlike CreateAlways's share mode 0, lets others keep the file open;
// OPEN_EXISTING neither creates nor truncates.
FileHandle OpenForWritingInPlace(const std::string& path) {
  return FromHandle(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle OpenForReading(const std::string& path) {
  return FromHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

// CREATE_NEW fails when the name exists, so an existing file is never opened or overwritten.
FileHandle CreateNewFile(const std::string& path) {
  return FromHandle(
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A length above MAX_PATH means the folder did not fit the buffer. GetTempFileNameA with 0 creates
// an empty file under a unique name; reopening it with FILE_FLAG_DELETE_ON_CLOSE removes it once
// the handle is closed, and when that open fails the empty file is deleted here.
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

// With no high part, SetFilePointer returns the new position, and position 0 cannot be mistaken
// for INVALID_SET_FILE_POINTER.
bool RewindFile(FileHandle handle) {
  return SetFilePointer(ToHandle(handle), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

// Only disk files have a size; pipes and consoles give -1.
int64_t SizeOfHandle(FileHandle handle) {
  LARGE_INTEGER size{};
  if (GetFileType(ToHandle(handle)) != FILE_TYPE_DISK || !GetFileSizeEx(ToHandle(handle), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

// Windows has no umask, so no bits are removed.
unsigned DefaultNewFileMode() { return 0666u; }
