// POSIX form of the file layer. Windows' share mode 0 is imitated with an
// exclusive flock on every open, so that the expander sees the same refusal
// when its output names its own input.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_io.h"

namespace {

// errno of the last failed call, for LastFileErrorText.
int g_lastErrno = 0;

// Notes why a call failed and passes its failure value on.
template <typename T>
T Failed(T value) {
  g_lastErrno = errno;
  return value;
}

// Handles must be above 0; should descriptor 0 be free, keep it off limits.
FileHandle AboveZero(int fd) {
  if (fd != 0) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  close(fd);
  return moved < 0 ? kInvalidFileHandle : moved;
}

FileHandle OpenUnshared(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return Failed(kInvalidFileHandle);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    g_lastErrno = errno;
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
      return Failed(-1);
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
      return Failed(done > 0 ? done : -1);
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

FileKind KindOfTarget(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FileKind::Missing;
  return KindOfMode(info.st_mode);
}

bool LinksToStandardOutput(const std::string& path) {
  struct stat link {}, target {}, out {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  if (stat(path.c_str(), &target) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
  return target.st_dev == out.st_dev && target.st_ino == out.st_ino;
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
  return fd < 0 ? Failed(kInvalidFileHandle) : AboveZero(fd);
}

FileHandle OpenForReading(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? Failed(kInvalidFileHandle) : AboveZero(fd);
}

FileHandle CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd < 0 ? Failed(kInvalidFileHandle) : AboveZero(fd);
}

RenameOutcome RenameFile(const std::string& from, const std::string& to, bool replace) {
  if (replace) return rename(from.c_str(), to.c_str()) == 0 ? RenameOutcome::Done : Failed(RenameOutcome::Failed);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return RenameOutcome::Done;
  if (errno == EEXIST) return Failed(RenameOutcome::NameTaken);
  if (errno != EINVAL && errno != ENOSYS) return Failed(RenameOutcome::Failed);
  // A file system without the no-replace rename: a second name for the file,
  // which link() gives only where there was none, then the first name goes.
  if (link(from.c_str(), to.c_str()) != 0) {
    return errno == EEXIST ? Failed(RenameOutcome::NameTaken) : Failed(RenameOutcome::Failed);
  }
  (void)unlink(from.c_str());
  return RenameOutcome::Done;
}

FileHandle CreateAnonymousTempFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/hzl-spool-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return kInvalidFileHandle;
  (void)unlink(pattern.c_str());  // nameless from now on: gone when closed
  return AboveZero(fd);
}

const char* PathSeparators() { return "/"; }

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

FileStamp StampOfHandle(FileHandle handle) {
  FileStamp stamp;
  struct stat info {};
  if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return stamp;
  stamp.hasTime = true;
  stamp.seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  stamp.nanoseconds = static_cast<uint32_t>(info.st_mtim.tv_nsec);
  stamp.hasMode = true;
  stamp.mode = static_cast<unsigned>(info.st_mode & 07777);
  stamp.size = static_cast<int64_t>(info.st_size);
  return stamp;
}

bool SetModeOfHandle(FileHandle handle, unsigned mode) {
  return fchmod(handle, static_cast<mode_t>(mode)) == 0 || Failed(false);
}

bool SetTimeOfHandle(FileHandle handle, const FileStamp& stamp) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // the access time is the system's to keep
  times[1].tv_sec = static_cast<time_t>(stamp.seconds);
  times[1].tv_nsec = static_cast<long>(stamp.nanoseconds);
  if (static_cast<int64_t>(times[1].tv_sec) != stamp.seconds) {
    g_lastErrno = EOVERFLOW;
    return false;
  }
  if (futimens(handle, times) != 0) return Failed(false);
  struct stat info {};
  if (fstat(handle, &info) != 0) return Failed(false);
  const int64_t kept = static_cast<int64_t>(info.st_mtim.tv_sec);
  const int64_t off = kept > stamp.seconds ? kept - stamp.seconds : stamp.seconds - kept;
  if (off >= kStampTimeResolution) {
    g_lastErrno = EOVERFLOW;  // moved to the file system's limit
    return false;
  }
  return true;
}

std::string LastFileErrorText() { return g_lastErrno == 0 ? std::string() : std::strerror(g_lastErrno); }
