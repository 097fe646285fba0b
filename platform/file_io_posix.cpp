// POSIX form of the file layer. Windows' share mode 0 is imitated with an
// exclusive flock on every open, so that the expander sees the same refusal
// when its output names its own input.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "file_io.h"

namespace {

// Handles must be above 0; should descriptor 0 be free, keep it off limits.
FileHandle AboveZero(int fd) {
  if (fd != 0) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  close(fd);
  return moved < 0 ? kInvalidFileHandle : moved;
}

FileHandle OpenUnshared(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return kInvalidFileHandle;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return kInvalidFileHandle;
  }
  return AboveZero(fd);
}

FileHandle OpenExisting(const std::string& path) { return OpenUnshared(path, O_RDONLY); }

FileHandle CreateAlways(const std::string& path) {
  // Truncate only once the file is ours, as CREATE_ALWAYS leaves a file in use untouched.
  // A device (a full disk's stand-in /dev/full, say) has nothing to cut and
  // refuses ftruncate; CREATE_ALWAYS opens such a path all the same.
  FileHandle fd = OpenUnshared(path, O_RDWR | O_CREAT);
  if (fd < 0) return fd;
  struct stat info {};
  if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)) {
    close(fd);
    return kInvalidFileHandle;
  }
  return fd;
}

int32_t Read(FileHandle handle, void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    ssize_t n = read(handle, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t Write(FileHandle handle, const void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    ssize_t n = write(handle, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

void Flush(FileHandle handle) { (void)fsync(handle); }
void Close(FileHandle handle) { (void)close(handle); }
void Delete(const std::string& path) { (void)unlink(path.c_str()); }

const FileOps kPosixOps = {OpenExisting, CreateAlways, Read, Write, Flush, Close, Delete};

}  // namespace

const FileOps& NativeFileOps() { return kPosixOps; }

namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::SymbolicLink;
  if (S_ISCHR(mode)) return FileKind::CharacterDevice;
  if (S_ISBLK(mode)) return FileKind::BlockDevice;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

int DescriptorOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input: return STDIN_FILENO;
    case StandardStream::Output: return STDOUT_FILENO;
    case StandardStream::Error: return STDERR_FILENO;
  }
  return -1;
}

}  // namespace

FileKind KindOfPath(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return FileKind::Missing;
  return KindOfMode(info.st_mode);
}

FileKind KindOfHandle(FileHandle handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) return FileKind::Missing;
  return KindOfMode(info.st_mode);
}

FileHandle DuplicateStandardStream(StandardStream stream) {
  const int fd = fcntl(DescriptorOf(stream), F_DUPFD_CLOEXEC, 1);
  return fd < 0 ? kInvalidFileHandle : fd;
}

bool IsTerminal(StandardStream stream) { return isatty(DescriptorOf(stream)) != 0; }

void UseBinaryStandardStreams() {}

FileHandle OpenForWritingInPlace(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? kInvalidFileHandle : AboveZero(fd);
}

FileHandle OpenForReading(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? kInvalidFileHandle : AboveZero(fd);
}

FileHandle CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd < 0 ? kInvalidFileHandle : AboveZero(fd);
}

FileHandle CreateAnonymousTempFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/hzl-spool-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return kInvalidFileHandle;
  (void)unlink(pattern.c_str());  // nameless from now on: gone when closed
  return AboveZero(fd);
}

bool RewindFile(FileHandle handle) { return lseek(handle, 0, SEEK_SET) == 0; }

int64_t SizeOfHandle(FileHandle handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

unsigned DefaultNewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}
