/*
 * Provides the tool's system needs with Win32 wide calls, turning UTF-8 paths into UTF-16 with
 * Wide and system text back with Utf8. Lock and scratch files are opened delete-on-close, so the
 * system removes them with their last handle, however the process ends. Handles are kept as a long
 * long in handle_, with -1 for none. Failures come back as the system's message for GetLastError.
 */
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "tool_platform.h"
#include "utf8_win32.h"

namespace {

std::string LastErrorText() {
  // The code is read first, before any other call can change it.
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through &text, hence
  // the cast; LocalFree returns it. Language 0 lets the system choose.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n ? Utf8(text, static_cast<int>(n)) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  // System messages end in a full stop and CR LF; both are cut so the text fits inside the tool's
  // own sentences.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

}  // namespace

std::string OwnExecutablePath() {
  // 32768 wide characters hold the longest extended-length path; n reaching the buffer size means
  // the name was cut, and "" is returned.
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return "";
  return Utf8(buf.data(), static_cast<int>(n));
}

bool IdentifyFile(const std::string& path, FileIdentity& identity) {
  // No access asked for: the identity needs none, and a file another program
  // holds open without sharing still answers. Folders open only with
  // FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return false;
  identity.volume = info.dwVolumeSerialNumber;
  // The 64-bit index comes in two halves, high word first: high 1 and low 5 give 0x100000005.
  identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

bool FileLock::Acquire(const std::string& path, bool& busy, std::string& holder, std::string& error) {
  busy = false;
  holder.clear();
  // Others may read the holder's id but not open the file for writing; the
  // file goes when its handle closes, however the process ends.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A sharing violation means another process holds the file open without sharing writes, which
    // is a running holder. Access denied is counted as busy too.
    busy = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
    error = LastErrorText();
    if (busy) {
      // The holder has the file open for reading, writing and deleting, and shares only reading
      // and deleting. This handle asks only to read and shares all three, so it fits beside the
      // holder's handle.
      HANDLE r = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (r != INVALID_HANDLE_VALUE) {
        char buf[32] = {};
        DWORD n = 0;
        if (ReadFile(r, buf, sizeof buf - 1, &n, nullptr)) holder.assign(buf, n);
        CloseHandle(r);
      }
    }
    return false;
  }
  const std::string id = std::to_string(CurrentProcessId());
  DWORD written = 0;
  // At offset 0, SetEndOfFile empties any earlier content, so the id stands alone.
  SetEndOfFile(h);
  WriteFile(h, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
  path_ = path;
  handle_ = static_cast<long long>(reinterpret_cast<intptr_t>(h));
  return true;
}

void FileLock::Release() {
  if (handle_ < 0) return;
  // Closing the only handle ends the lock, and delete-on-close removes the file.
  CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle_)));
  handle_ = -1;
}

bool CreateNewFile(const std::string& path, std::string& error) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = LastErrorText();
    return false;
  }
  CloseHandle(h);
  return true;
}

bool ReplaceWithFile(const std::string& from, const std::string& to, std::string& error) {
  // With MOVEFILE_WRITE_THROUGH the call returns only once the move is on disk.
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastErrorText();
    return false;
  }
  return true;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to, std::string& error) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    error = LastErrorText();
    return false;
  }
  return true;
}

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  // The command line is read again as UTF-16, since argv's bytes follow the system's code page.
  // Element 0, the program, is skipped as on POSIX.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8(argv[i], static_cast<int>(wcslen(argv[i]))));
  LocalFree(argv);
  return args;
}

namespace {

HANDLE AsHandle(long long handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

// The most one ReadFile or WriteFile call moves.
constexpr size_t kMostPerCall = 1u << 30;

}  // namespace

bool SharedFile::CreateScratch(const std::string& path, std::string& error) {
  Close();
  // Shared for deleting, so an interrupt's clean-up may remove the name
  // while the file is open; the system removes the file with the last handle.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = LastErrorText();
    return false;
  }
  handle_ = static_cast<long long>(reinterpret_cast<intptr_t>(h));
  return true;
}

bool SharedFile::Append(const uint8_t* bytes, size_t count, std::string& error) {
  while (count > 0) {
    DWORD n = 0;
    // One call's count is a DWORD; moving at most 1 GiB per call keeps it in range, and the loop
    // moves the rest.
    const BOOL ok = WriteFile(AsHandle(handle_), bytes, static_cast<DWORD>(std::min(count, kMostPerCall)), &n, nullptr);
    if (!ok || n == 0) {
      // A call that succeeds yet writes nothing would loop for ever, so it is reported.
      error = ok ? "nothing could be written" : LastErrorText();
      return false;
    }
    bytes += n;
    count -= n;
  }
  return true;
}

bool SharedFile::ReadAt(uint64_t at, uint8_t* out, size_t count, std::string& error) const {
  while (count > 0) {
    // Each read names its position in an OVERLAPPED, split into 32-bit halves: 6 GiB gives
    // OffsetHigh 1 and Offset 0x80000000.
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    const BOOL ok = ReadFile(AsHandle(handle_), out, static_cast<DWORD>(std::min(count, kMostPerCall)), &n, &where);
    if (!ok || n == 0) {
      // A successful read of zero bytes is end of file.
      error = ok ? "the file is shorter than was written" : LastErrorText();
      return false;
    }
    out += n;
    at += n;
    count -= n;
  }
  return true;
}

bool SharedFile::Rewrite(const std::string& path, std::string& error) {
  Close();
  // TRUNCATE_EXISTING fails when the file is missing and empties it otherwise; others may still
  // read it or remove its name.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = LastErrorText();
    return false;
  }
  handle_ = static_cast<long long>(reinterpret_cast<intptr_t>(h));
  return true;
}

bool SharedFile::OpenToRead(const std::string& path, std::string& error) {
  Close();
  // Every share mode is granted, so a file others hold open for writing or deleting can still be
  // read.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = LastErrorText();
    return false;
  }
  handle_ = static_cast<long long>(reinterpret_cast<intptr_t>(h));
  return true;
}

bool SharedFile::Size(uint64_t& size, std::string& error) const {
  LARGE_INTEGER n;
  if (!GetFileSizeEx(AsHandle(handle_), &n)) {
    error = LastErrorText();
    return false;
  }
  size = static_cast<uint64_t>(n.QuadPart);
  return true;
}

void SharedFile::Close() {
  if (handle_ < 0) return;
  CloseHandle(AsHandle(handle_));
  handle_ = -1;
}
