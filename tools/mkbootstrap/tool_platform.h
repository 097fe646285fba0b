#pragma once
// What mkbootstrap needs from the system beyond the standard library, one
// implementation per system (tool_platform_posix.cpp, tool_platform_win32.cpp).
// Paths are UTF-8.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/work_file/interrupt_cleanup.h"

// Which file a path leads to, whatever the name: two paths (links, other
// spellings, another mount of the same folder) lead to one file exactly
// when their identities are equal. The device and inode on POSIX; the
// volume serial number and file index on Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file or folder `path` leads to (links followed);
// false when there is none (it does not exist) or the system will not say.
bool IdentifyFile(const std::string& path, FileIdentity& identity);

// The running program's own file, for finding the stub beside it; "" when
// the system will not say.
std::string OwnExecutablePath();

// Creates `path` as a new, empty file; false (and a reason) when it exists
// already or cannot be made. New files get the usual permissions (umask).
bool CreateNewFile(const std::string& path, std::string& error);

// This process's id, as the system numbers processes.
unsigned long CurrentProcessId();

// An exclusive lock held through a file of its own, so that two runs never
// write one OUT at once. The lock ends with the process, however it ends.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates `path` when missing and takes the lock, writing this process's
  // id into the file. False when it cannot: `busy` then says whether another
  // process holds it (`holder` its id as it wrote it, perhaps ""), else
  // `error` why the file cannot be made (a folder that is not writable).
  bool Acquire(const std::string& path, bool& busy, std::string& holder, std::string& error);
  // Removes the file and ends the lock; nothing when none is held.
  void Release();

 private:
  std::string path_;
  long long handle_ = -1;  // a descriptor or a HANDLE, -1 for none
};

// A file mkbootstrap reads or writes, opened so that another may remove its
// name while it is open (the interrupt's clean-up, on Windows too: the
// system then removes the file when its last handle closes), and read by
// position from any thread. Closed when the object goes.
class SharedFile {
 public:
  SharedFile() = default;
  ~SharedFile() { Close(); }
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // A run's scratch data (a compressed row while the set is made): creates
  // the new file `path` (it must not exist), which goes when its handle
  // closes, however the process ends: on POSIX the name is removed as soon
  // as the file is open, on Windows it is opened delete-on-close. So neither
  // an interrupt nor a kill leaves one behind.
  bool CreateScratch(const std::string& path, std::string& error);
  // The existing file `path`, emptied, for appending.
  bool Rewrite(const std::string& path, std::string& error);
  // The existing file `path`, for reading.
  bool OpenToRead(const std::string& path, std::string& error);
  // Each false, and why, when it fails:
  // appends `count` bytes (a full disk fails);
  bool Append(const uint8_t* bytes, size_t count, std::string& error);
  // the `count` bytes at `at`, once any appending is over;
  bool ReadAt(uint64_t at, uint8_t* out, size_t count, std::string& error) const;
  // the file's size now.
  bool Size(uint64_t& size, std::string& error) const;
  void Close();

 private:
  long long handle_ = -1;  // a descriptor or a HANDLE, -1 for none
};

// Renames `from` to `to`, replacing a file `to` in one step.
bool ReplaceWithFile(const std::string& from, const std::string& to, std::string& error);
// True when standard error is a terminal (a console on Windows): only then
// is a live progress line drawn.
bool StandardErrorIsTerminal();

// Renames the file `from` to `to` only while nothing is named `to` (not even
// a dangling link), in one step, so a file made there meanwhile is never
// replaced; false (and why) otherwise.
bool RenameWithoutReplacing(const std::string& from, const std::string& to, std::string& error);

// The interrupt clean-up is the platform's (platform/work_file/interrupt_cleanup.h).

// The program's arguments (argv[1..]) as UTF-8, whatever code page the
// system hands them in.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
