#pragma once
// File layer recorder. Installs itself over the native operations for its
// lifetime, logs every call and can make one chosen call fail.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/file_io.h"
#include "support/installed_seam.h"

namespace hzltest {

struct FileCall {
  enum Kind { kOpenExisting, kCreateAlways, kRead, kWrite, kFlush, kClose, kDelete };
  Kind kind;
  FileHandle handle = 0;  // the handle used, or the one returned by an open
  int64_t offset = -1;    // file position before a read or write
  int32_t count = 0;      // bytes asked for
  int32_t result = 0;     // what the operation reported
  std::string path;
};

struct FileFaults {
  int failReadAt = 0;       // 1-based number of the Read call to fail; 0: none
  int32_t failedRead = -1;  // what that call reports instead
  int failWriteAt = 0;      // 1-based number of the Write call to fail; 0: none
  int32_t writeShortBy = -1;  // >0: the write moves that many bytes fewer; -1: reports -1
};

class FileOpsRecorder : public InstalledSeam<FileOpsRecorder, FileOps, SetFileOpsForTesting> {
 public:
  explicit FileOpsRecorder(FileFaults faults = {});

  const std::vector<FileCall>& Calls() const { return calls_; }
  std::vector<FileCall> CallsOf(FileCall::Kind kind) const;
  // Every handle an open returned above 0 was closed exactly once.
  bool EveryHandleClosedOnce(std::string& why) const;

 private:
  friend struct FileOpsRecorderAccess;
  FileFaults faults_;
  std::vector<FileCall> calls_;
  int reads_ = 0;
  int writes_ = 0;
};

}  // namespace hzltest
