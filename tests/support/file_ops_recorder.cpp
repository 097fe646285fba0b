/*
 * Swaps the file layer, for a recorder's lifetime, for functions that pass each call to the native
 * operations and append a FileCall to the installed recorder. A friend struct holds these
 * functions so they reach the recorder's private log and counters, and kRecordingOps bundles them
 * for InstalledSeam to install. Read and Write number their calls from one, and the call whose
 * number equals failReadAt or failWriteAt gets a substituted result. Queries then filter the log
 * or check that opens and closes pair up.
 */
#include "support/file_ops_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>

namespace hzltest {

namespace {
// Taken before the operation, so it is where a read or write starts; handles at or below zero log
// -1.
int64_t PositionOf(FileHandle handle) { return handle > 0 ? lseek(handle, 0, SEEK_CUR) : -1; }
}  // namespace

struct FileOpsRecorderAccess {
  static FileHandle OpenExisting(const std::string& path) {
    const FileHandle h = NativeFileOps().OpenExisting(path);
    // An open logs the returned handle both as handle and as result; EveryHandleClosedOnce reads
    // it from result.
    FileOpsRecorder::Installed().calls_.push_back({FileCall::kOpenExisting, h, -1, 0, h, path});
    return h;
  }
  static FileHandle CreateAlways(const std::string& path) {
    const FileHandle h = NativeFileOps().CreateAlways(path);
    FileOpsRecorder::Installed().calls_.push_back({FileCall::kCreateAlways, h, -1, 0, h, path});
    return h;
  }
  static int32_t Read(FileHandle handle, void* buffer, int32_t count) {
    FileOpsRecorder& r = FileOpsRecorder::Installed();
    const int64_t offset = PositionOf(handle);
    int32_t result;
    // The counter starts at one, so the default failReadAt of 0 never matches; the failed read
    // leaves the buffer and position untouched.
    if (++r.reads_ == r.faults_.failReadAt) {
      result = r.faults_.failedRead;
    } else {
      result = NativeFileOps().Read(handle, buffer, count);
    }
    r.calls_.push_back({FileCall::kRead, handle, offset, count, result, {}});
    return result;
  }
  static int32_t Write(FileHandle handle, const void* buffer, int32_t count) {
    FileOpsRecorder& r = FileOpsRecorder::Installed();
    const int64_t offset = PositionOf(handle);
    int32_t result;
    if (++r.writes_ == r.faults_.failWriteAt) {
      // With count 10 and writeShortBy 3, seven bytes are written while the log keeps count 10;
      // std::max keeps the count at 0 when writeShortBy exceeds it, and any value not above 0
      // writes nothing and reports -1.
      if (r.faults_.writeShortBy > 0) {
        const int32_t moved = std::max(0, count - r.faults_.writeShortBy);
        result = NativeFileOps().Write(handle, buffer, moved);
      } else {
        result = -1;
      }
    } else {
      result = NativeFileOps().Write(handle, buffer, count);
    }
    r.calls_.push_back({FileCall::kWrite, handle, offset, count, result, {}});
    return result;
  }
  static void Flush(FileHandle handle) {
    FileOpsRecorder::Installed().calls_.push_back({FileCall::kFlush, handle, -1, 0, 0, {}});
    NativeFileOps().Flush(handle);
  }
  static void Close(FileHandle handle) {
    FileOpsRecorder::Installed().calls_.push_back({FileCall::kClose, handle, -1, 0, 0, {}});
    NativeFileOps().Close(handle);
  }
  static void Delete(const std::string& path) {
    FileOpsRecorder::Installed().calls_.push_back({FileCall::kDelete, 0, -1, 0, 0, path});
    // Tests may run with the rights to remove device nodes; a test that
    // writes to /dev/full must not take it away.
    if (path.rfind("/dev/", 0) == 0) return;
    NativeFileOps().Delete(path);
  }
};

namespace {
// Aggregate initialization is positional, so this order has to match the order of FileOps's
// members.
const FileOps kRecordingOps = {
    FileOpsRecorderAccess::OpenExisting, FileOpsRecorderAccess::CreateAlways, FileOpsRecorderAccess::Read,
    FileOpsRecorderAccess::Write,        FileOpsRecorderAccess::Flush,        FileOpsRecorderAccess::Close,
    FileOpsRecorderAccess::Delete,
};
}  // namespace

FileOpsRecorder::FileOpsRecorder(FileFaults faults) : InstalledSeam(kRecordingOps), faults_(faults) {}

std::vector<FileCall> FileOpsRecorder::CallsOf(FileCall::Kind kind) const {
  std::vector<FileCall> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [kind](const FileCall& c) { return c.kind == kind; });
  return out;
}

bool FileOpsRecorder::EveryHandleClosedOnce(std::string& why) const {
  std::map<FileHandle, int> open;  // handle -> times closed since it was opened
  for (const FileCall& c : calls_) {
    // Only opens that returned a handle above 0 count, so a failed open needs no close.
    if ((c.kind == FileCall::kOpenExisting || c.kind == FileCall::kCreateAlways) && c.result > 0) {
      open[c.result] = 0;
    } else if (c.kind == FileCall::kClose) {
      auto it = open.find(c.handle);
      // A second close of the same handle lands here: open 5, close 5, close 5 gives "close of
      // handle 5 that is not open".
      if (it == open.end()) {
        why = "close of handle " + std::to_string(c.handle) + " that is not open";
        return false;
      }
      open.erase(it);
    }
  }
  if (!open.empty()) {
    // The map is ordered, so the lowest handle still open is the one named.
    why = "handle " + std::to_string(open.begin()->first) + " left open";
    return false;
  }
  return true;
}

}  // namespace hzltest
