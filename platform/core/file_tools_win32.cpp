// Win32 form of what the command-line tools need of the file layer beyond
// the expander's calls (the second half of file_io.h). An object apart from
// the expander's operations: the bootstrap links those alone, and the PE
// linker keeps every function of an object it links (its unwind table
// refers to all of them), with the imports they call.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "file_handle_win32.h"
#include "file_io.h"

namespace {

// FILE_TYPE_DISK cannot tell a file from a folder, so KindOfHandle also checks the attributes.
// FILE_TYPE_UNKNOWN, FILE_TYPE_REMOTE and any other type come out as Other.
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

// Notes why the last call failed and passes its failure value on.
template <typename T>
T Failed(T value) {
  // Reads GetLastError, so it must follow the failing Win32 call with no other call in between.
  g_lastFileError = GetLastError();
  return value;
}

FileHandle Opened(HANDLE h) { return h == INVALID_HANDLE_VALUE ? Failed(kInvalidFileHandle) : FromHandle(h); }

// 100 ns steps between 1601-01-01 (FILETIME's start) and 1970-01-01.
constexpr int64_t kFileTimeUnixStart = 116444736000000000;
// FILETIME counts 100 ns steps, so one second is 10,000,000 of them.
constexpr int64_t kFileTimeStepsPerSecond = 10000000;

}  // namespace

FileKind KindOfPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Reparse points are checked before folders, so a link to a folder reads as SymbolicLink.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::SymbolicLink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  }
  // Devices such as NUL have no attributes on some systems: ask what an open
  // of the name gives.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A failed open is Missing only when the attributes were unknown too. A name that has attributes
  // but will not open is Other.
  if (h == INVALID_HANDLE_VALUE) return attributes == INVALID_FILE_ATTRIBUTES ? FileKind::Missing : FileKind::Other;
  const FileKind kind = KindOfFileType(GetFileType(h));
  CloseHandle(h);
  return kind;
}

// Windows has no links to open handles.
bool LinksToStandardOutput(const std::string&) { return false; }

FileKind KindOfTarget(const std::string& path) {
  // An open without FILE_FLAG_OPEN_REPARSE_POINT follows links to the end.
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // Any failed open counts as Missing, even one refused for lack of rights.
  if (h == INVALID_HANDLE_VALUE) return FileKind::Missing;
  const FileKind kind = KindOfHandle(FromHandle(h));
  CloseHandle(h);
  return kind;
}

FileKind KindOfHandle(FileHandle handle) {
  const DWORD type = GetFileType(ToHandle(handle));
  // A disk handle may be on a folder. If its attributes cannot be read, it counts as Regular.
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
  // nullptr means the process has no such stream, and INVALID_HANDLE_VALUE means the lookup
  // failed.
  if (original == nullptr || original == INVALID_HANDLE_VALUE) return kInvalidFileHandle;
  HANDLE copy = nullptr;
  // The copy is not inheritable and keeps the original's access.
  if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return kInvalidFileHandle;
  return FromHandle(copy);
}

bool IsTerminal(StandardStream stream) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on console handles, so a redirected stream is not a terminal.
  return GetConsoleMode(GetStdHandle(StdHandleId(stream)), &mode) != 0;
}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

FileHandle OpenForWritingInPlace(const std::string& path) {
  // Read and write sharing lets others keep the device open. OPEN_EXISTING creates nothing, and
  // nothing is truncated.
  return Opened(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle OpenForReading(const std::string& path) {
  // Only read sharing is given: other readers may open the file, but writers and deleters may not
  // while this handle lives.
  return Opened(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateNewFile(const std::string& path) {
  // CREATE_NEW fails when a file of that name exists, so nothing existing is opened. Delete
  // sharing alone lets DeleteFileA remove the file while it is open.
  return Opened(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

RenameOutcome RenameFile(const std::string& from, const std::string& to, bool replace) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name,
  // decided by the file system in the same step as the move.
  if (MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return RenameOutcome::Done;
  g_lastFileError = GetLastError();
  // Either code means the target name exists. The code is kept for LastFileErrorText.
  return g_lastFileError == ERROR_ALREADY_EXISTS || g_lastFileError == ERROR_FILE_EXISTS ? RenameOutcome::NameTaken
                                                                                          : RenameOutcome::Failed;
}

FileHandle CreateAnonymousTempFile() {
  char folder[MAX_PATH + 1] = {};
  char name[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // A length above MAX_PATH is the size GetTempPathA would need, so the folder did not fit.
  // GetTempFileNameA with 0 creates an empty file under a unique name.
  if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "hzl", 0, name) == 0) return kInvalidFileHandle;
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // FILE_FLAG_DELETE_ON_CLOSE removes the reopened file when its handle closes. When the open
  // fails, the empty file that GetTempFileNameA made is removed here instead.
  if (h == INVALID_HANDLE_VALUE) DeleteFileA(name);
  return FromHandle(h);
}

const char* PathSeparators() { return "/\\:"; }

bool RewindFile(FileHandle handle) {
  // Success at offset 0 returns 0, so only INVALID_SET_FILE_POINTER means failure.
  return SetFilePointer(ToHandle(handle), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

int64_t SizeOfHandle(FileHandle handle) {
  LARGE_INTEGER size{};
  // Pipes and character devices have no size, so only disk handles get one.
  if (GetFileType(ToHandle(handle)) != FILE_TYPE_DISK || !GetFileSizeEx(ToHandle(handle), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

// Windows has no umask, so nothing is taken away from 0666.
unsigned DefaultNewFileMode() { return 0666u; }

FileStamp StampOfHandle(FileHandle handle) {
  FileStamp stamp;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(ToHandle(handle)) != FILE_TYPE_DISK || !GetFileInformationByHandle(ToHandle(handle), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return stamp;
  const int64_t steps = (static_cast<int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                        info.ftLastWriteTime.dwLowDateTime;
  const int64_t sinceUnix = steps - kFileTimeUnixStart;
  int64_t seconds = sinceUnix / kFileTimeStepsPerSecond;
  int64_t rest = sinceUnix % kFileTimeStepsPerSecond;
  // Division truncates toward zero, so a time before 1970 is folded. For example, sinceUnix
  // -5,000,000 gives 0 and -5,000,000, which becomes -1 s and 5,000,000 steps, that is -1 s +
  // 500,000,000 ns.
  if (rest < 0) {
    rest += kFileTimeStepsPerSecond;
    --seconds;
  }
  stamp.hasTime = true;
  stamp.seconds = seconds;
  stamp.nanoseconds = static_cast<uint32_t>(rest * 100);
  stamp.hasMode = true;
  stamp.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
  stamp.size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return stamp;
}

bool SetModeOfHandle(FileHandle handle, unsigned mode) {
  // Only a mode with no write bit at all (0444, 0400) sets FILE_ATTRIBUTE_READONLY. Any other mode
  // leaves the file as it is.
  if ((mode & 0222u) != 0) return true;  // writable is what a new file is
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(ToHandle(handle), FileBasicInfo, &info, sizeof info)) return Failed(false);
  info.CreationTime.QuadPart = 0;  // 0: leave as it is
  info.LastAccessTime.QuadPart = 0;
  info.LastWriteTime.QuadPart = 0;
  info.ChangeTime.QuadPart = 0;
  info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  return SetFileInformationByHandle(ToHandle(handle), FileBasicInfo, &info, sizeof info) || Failed(false);
}

bool SetTimeOfHandle(FileHandle handle, const FileStamp& stamp) {
  // Example: 1 s and 500,000,000 ns give 15,000,000 steps past kFileTimeUnixStart. Nanoseconds
  // under 100 are dropped by the division.
  const int64_t steps =
      stamp.seconds * kFileTimeStepsPerSecond + static_cast<int64_t>(stamp.nanoseconds / 100) + kFileTimeUnixStart;
  // A negative count lies before 1601, which FILETIME cannot hold.
  if (steps < 0) {
    g_lastFileError = ERROR_INVALID_PARAMETER;
    return false;
  }
  FILETIME time{static_cast<DWORD>(steps & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(steps) >> 32)};
  // Only the last-write time is set; the creation and access times stay as they are.
  if (!SetFileTime(ToHandle(handle), nullptr, nullptr, &time)) return Failed(false);
  FILETIME kept{};
  if (!GetFileTime(ToHandle(handle), nullptr, nullptr, &kept)) return Failed(false);
  const int64_t keptSteps = (static_cast<int64_t>(kept.dwHighDateTime) << 32) | kept.dwLowDateTime;
  const int64_t off = keptSteps > steps ? keptSteps - steps : steps - keptSteps;
  // The time read back must lie within 20,000,000 steps (kStampTimeResolution seconds) of the time
  // that was set.
  if (off >= kStampTimeResolution * kFileTimeStepsPerSecond) {
    g_lastFileError = ERROR_INVALID_PARAMETER;
    return false;
  }
  return true;
}

std::string LastFileErrorText() {
  if (g_lastFileError == 0) return {};
  char text[512] = {};
  // Language 0 lets the system choose the message language. n is the count of characters written,
  // and 0 when there is no message.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, g_lastFileError,
                                 0, text, sizeof text, nullptr);
  std::string said(text, n);
  // Trailing line breaks, spaces and the closing period are trimmed, so the text can follow the
  // tool's own words.
  while (!said.empty() && (said.back() == '\r' || said.back() == '\n' || said.back() == ' ' || said.back() == '.'))
    said.pop_back();
  // A code without a system message still gives text: its number.
  if (said.empty()) said = "system error " + std::to_string(g_lastFileError);
  return said;
}
