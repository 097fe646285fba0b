#pragma once
// The small file layer under the expander: the Win32 calls CreateFileA,
// ReadFile, WriteFile, FlushFileBuffers, CloseHandle and DeleteFileA in the
// Windows build, POSIX calls with the same results on Linux. Handles are held
// as signed 32-bit values: above 0 for an open file, -1 after a failed open.
// Files are opened without sharing: while one handle is open, no other open
// of the same file succeeds.

#include <cstdint>
#include <string>

using FileHandle = int32_t;
constexpr FileHandle kInvalidFileHandle = -1;

// One table of operations, so tests can watch or break the real ones without
// the expander knowing.
struct FileOps {
  FileHandle (*OpenExisting)(const std::string& path);  // read only, no sharing
  FileHandle (*CreateAlways)(const std::string& path);  // read/write, no sharing, truncates
  int32_t (*Read)(FileHandle handle, void* buffer, int32_t count);          // bytes read, -1 on failure
  int32_t (*Write)(FileHandle handle, const void* buffer, int32_t count);   // bytes written, -1 on failure
  void (*Flush)(FileHandle handle);
  void (*Close)(FileHandle handle);
  void (*Delete)(const std::string& path);
};

// The operations of the system the build targets.
const FileOps& NativeFileOps();

// The operations in force; NativeFileOps() unless a test installed others.
const FileOps& CurrentFileOps();

// Test seam: installs other operations (nullptr restores the native ones).
void SetFileOpsForTesting(const FileOps* ops);

// ---------------------------------------------------------------------------
// What a command-line tool needs beyond the expander's calls: the standard
// streams as handles, what kind of file a path or handle is, in-place and
// exclusive opening, and a temporary file nobody has to remember to remove.
// Handles from these calls are closed with CurrentFileOps().Close like any.

// What a path or an open handle is. A path is looked at without following a
// final symbolic link; a handle is what it was opened on.
enum class FileKind { Missing, Regular, Directory, SymbolicLink, CharacterDevice, BlockDevice, Fifo, Socket, Other };
FileKind KindOfPath(const std::string& path);
FileKind KindOfHandle(FileHandle handle);

// What a path names once every symbolic link on the way is followed: a link
// to a device is a device; a dangling link is Missing.
FileKind KindOfTarget(const std::string& path);

// Whether `path` is a symbolic link that leads to the very file this
// process's standard output is (as /dev/stdout does where links to open
// descriptors exist): writing there is writing to standard output.
bool LinksToStandardOutput(const std::string& path);

// Whether a kind is written in place rather than replaced: devices, FIFOs
// and sockets are what they are, not data a new file could stand in for.
inline bool IsWrittenInPlace(FileKind kind) {
  return kind == FileKind::CharacterDevice || kind == FileKind::BlockDevice || kind == FileKind::Fifo ||
         kind == FileKind::Socket;
}

enum class StandardStream { Input, Output, Error };

// A handle of its own on a standard stream (a duplicate, so closing it leaves
// the stream itself open); kInvalidFileHandle when the stream is closed.
FileHandle DuplicateStandardStream(StandardStream stream);

bool IsTerminal(StandardStream stream);

// Binary standard streams where the C runtime has a text mode (Windows would
// turn 0A into 0D 0A on the way out and stop reading at 1A). Call once, first.
void UseBinaryStandardStreams();

// Opens an existing file for writing as it is: nothing created, nothing cut,
// no lock (a device or FIFO that others use stays usable). For outputs that
// are written in place.
FileHandle OpenForWritingInPlace(const std::string& path);

// Opens an existing file for reading, shared with other readers.
FileHandle OpenForReading(const std::string& path);

// Creates a file that must not exist yet (read/write, shared with nobody but
// a deleter, so an interrupt can remove it while it is open); fails when the
// name is taken, so a staged output never writes through someone's link.
FileHandle CreateNewFile(const std::string& path);

// Gives the file `from` the name `to`. Without `replace` an existing `to` is
// never replaced, not even one that appears a moment before: the system's
// no-replace rename, or a hard link and the removal of `from`, as it allows.
enum class RenameOutcome { Done, NameTaken, Failed };
RenameOutcome RenameFile(const std::string& from, const std::string& to, bool replace);

// A read/write temporary file without a name to clean up: the system removes
// it when it is closed or the process ends, however that happens.
FileHandle CreateAnonymousTempFile();

// The characters that end the folder part of a path: "/" on POSIX systems,
// "/\\:" on Windows.
const char* PathSeparators();

// Moves the file position back to the start; false on failure.
bool RewindFile(FileHandle handle);

// Size of a regular file open on `handle`; -1 when it has none to tell.
int64_t SizeOfHandle(FileHandle handle);

// The permission bits (as in 0666) a file created now would get by default;
// CreateNewFile makes its file private to the owner until told otherwise.
unsigned DefaultNewFileMode();

// What an output takes over from its input: the modification time and the
// permission bits, each read on its own, so one that cannot be had does not
// cost the other.
struct FileStamp {
  bool hasTime = false;
  int64_t seconds = 0;       // since 1970-01-01 00:00 UTC
  uint32_t nanoseconds = 0;
  bool hasMode = false;
  unsigned mode = 0;         // as in 0644; Windows tells only read-only (0444) or not (0666)
  int64_t size = -1;         // bytes, for telling that a file changed while it was read
};

// The stamp of the file open on `handle` (a regular file; nothing set for
// other kinds).
FileStamp StampOfHandle(FileHandle handle);

// Sets the permission bits of the file open on `handle`; false on failure.
bool SetModeOfHandle(FileHandle handle, unsigned mode);

// Sets the modification time of the file open on `handle` and reads it back:
// false when it failed or the file system kept another time (one beyond its
// range is moved to its limit). A difference within kStampTimeResolution
// seconds is the file system's resolution, not a failure.
constexpr int64_t kStampTimeResolution = 2;
bool SetTimeOfHandle(FileHandle handle, const FileStamp& stamp);

// The system's own words for why the last failed call of this layer failed
// ("No space left on device"), to follow the tool's own; "" if none failed.
std::string LastFileErrorText();
