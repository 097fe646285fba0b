/*
 * Provides the tool's system needs with POSIX calls: identities from stat, an exclusive flock on a
 * file carrying the holder's process id, scratch files unlinked as soon as they are open, and a
 * hard-link rename that never overwrites. SharedFile keeps one descriptor in handle_, and each
 * opener closes any earlier one first. Append and ReadAt loop until every byte has moved, retrying
 * on EINTR.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool_platform.h"

namespace {

// Tries to lock a lock file that its last holder removed meanwhile.
constexpr int kLockAttempts = 8;

}  // namespace

std::string OwnExecutablePath() {
  char buf[4096];
  // readlink adds no terminating zero, so n gives the length; where /proc/self/exe does not exist
  // the call fails and "" is returned.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

bool IdentifyFile(const std::string& path, FileIdentity& identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

bool FileLock::Acquire(const std::string& path, bool& busy, std::string& holder, std::string& error) {
  busy = false;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    // There is no O_EXCL because a file may be left over or held by another run; the lock, not the
    // file's existence, decides.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    // With LOCK_NB a held lock fails at once with EWOULDBLOCK instead of waiting, and only that
    // errno sets busy.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int why = errno;
      char buf[32] = {};
      const ssize_t n = read(fd, buf, sizeof buf - 1);
      holder = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
      close(fd);
      busy = why == EWOULDBLOCK;
      error = std::strerror(why);
      return false;
    }
    // The holder before us removes the file as it lets go: the lock must be
    // on the file the name leads to now.
    struct stat held, named;
    // If the name now leads elsewhere or nowhere, this lock is on a removed file, and the loop
    // opens the name again, up to kLockAttempts times.
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      const std::string id = std::to_string(CurrentProcessId());
      // Truncating first keeps a longer earlier id from leaving digits behind: 12345 written over
      // 987654 would read 123454.
      if (ftruncate(fd, 0) != 0 || write(fd, id.data(), id.size()) != static_cast<ssize_t>(id.size())) {
        error = std::strerror(errno);
        unlink(path.c_str());
        close(fd);
        return false;
      }
      path_ = path;
      handle_ = fd;
      return true;
    }
    close(fd);
  }
  error = "the lock file keeps being replaced";
  return false;
}

void FileLock::Release() {
  if (handle_ < 0) return;
  // The name is unlinked while the lock is still held. A process that opened the file before the
  // unlink and locks it after the close then finds the name gone or leading elsewhere, and
  // retries.
  unlink(path_.c_str());
  close(static_cast<int>(handle_));
  handle_ = -1;
}

bool CreateNewFile(const std::string& path, std::string& error) {
  // O_EXCL fails with EEXIST whenever the name exists, even as a dangling link.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

bool ReplaceWithFile(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

bool RenameWithoutReplacing(const std::string& from, const std::string& to, std::string& error) {
  // A hard link is made only where no name is; the old name then goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool SharedFile::CreateScratch(const std::string& path, std::string& error) {
  Close();
  // Mode 0600 means only the owner may open the file in the moment its name exists.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // The name goes at once; the file lives on through the descriptor.
  unlink(path.c_str());
  handle_ = fd;
  return true;
}

bool SharedFile::Append(const uint8_t* bytes, size_t count, std::string& error) {
  while (count > 0) {
    const ssize_t n = write(static_cast<int>(handle_), bytes, count);
    // A signal before anything was written repeats the same write; a return of zero counts as a
    // full disk.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : std::strerror(ENOSPC);
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool SharedFile::ReadAt(uint64_t at, uint8_t* out, size_t count, std::string& error) const {
  while (count > 0) {
    // pread moves no shared file offset, so threads may read different positions through one
    // descriptor.
    const ssize_t n = pread(static_cast<int>(handle_), out, count, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "the file is shorter than was written";
      return false;
    }
    out += n;
    at += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool SharedFile::Rewrite(const std::string& path, std::string& error) {
  Close();
  // There is no O_CREAT, so the file must exist; O_TRUNC empties it, and appends start at offset
  // 0.
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

bool SharedFile::OpenToRead(const std::string& path, std::string& error) {
  Close();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

bool SharedFile::Size(uint64_t& size, std::string& error) const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

void SharedFile::Close() {
  if (handle_ < 0) return;
  close(static_cast<int>(handle_));
  handle_ = -1;
}
