#include "file_expander.h"

#include "buffered_io.h"
#include "lzh_decoder.h"
#include "lzh_exceptions.h"
#include "working_memory.h"

std::string ExpanderInputName;
std::string ExpanderOutputName;
uint8_t* ExpanderInputBuffer = nullptr;
uint8_t* ExpanderOutputBuffer = nullptr;
FileHandle ExpanderInputHandle = 0;
FileHandle ExpanderOutputHandle = 0;

namespace {

// The two I/O buffers of one expansion, released input first.
class IoBuffers {
 public:
  IoBuffers() {
    const BlockAllocator& heap = CurrentBlockAllocator();
    ExpanderInputBuffer = static_cast<uint8_t*>(heap.Allocate(IoBufferSize));
    ExpanderOutputBuffer = ExpanderInputBuffer ? static_cast<uint8_t*>(heap.Allocate(IoBufferSize)) : nullptr;
    if (!ExpanderOutputBuffer) {
      Release();
      throw ELzrw1Exception("Lzrw1 : no memory for I/O Buffers !!");
    }
  }
  ~IoBuffers() { Release(); }
  IoBuffers(const IoBuffers&) = delete;
  IoBuffers& operator=(const IoBuffers&) = delete;

 private:
  static void Release() {
    const BlockAllocator& heap = CurrentBlockAllocator();
    if (ExpanderInputBuffer) (void)heap.Release(ExpanderInputBuffer);
    if (ExpanderOutputBuffer) (void)heap.Release(ExpanderOutputBuffer);
    ExpanderInputBuffer = ExpanderOutputBuffer = nullptr;
  }
};

// Flushes and closes whichever files are open, input first, on every way out.
class OpenFiles {
 public:
  OpenFiles() { ExpanderInputHandle = ExpanderOutputHandle = 0; }
  ~OpenFiles() {
    const FileOps& files = CurrentFileOps();
    for (FileHandle* handle : {&ExpanderInputHandle, &ExpanderOutputHandle}) {
      if (*handle > 0) {
        files.Flush(*handle);
        files.Close(*handle);
      }
    }
  }
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
};

// Deletes the output unless the expansion got through: an unfinished file is
// never left behind under the output's name.
class PartialOutputGuard {
 public:
  ~PartialOutputGuard() {
    if (committed_) return;
    const FileOps& files = CurrentFileOps();
    files.Close(ExpanderOutputHandle);  // no flush: the contents are being thrown away
    ExpanderOutputHandle = 0;
    files.Delete(ExpanderOutputName);
  }
  void Commit() { committed_ = true; }

 private:
  bool committed_ = false;
};

int32_t ReadHeadField(FileHandle handle) {
  uint8_t bytes[4] = {};
  CheckReadCount(CurrentFileOps().Read(handle, bytes, 4), 4);
  return static_cast<int32_t>(LoadLE32(bytes));
}

}  // namespace

void CheckReadCount(int32_t actual, int32_t expected) {
  if (actual != expected) throw ELzrw1Exception("Lzrw1 : ERROR READING FROM " + ExpanderInputName + " !");
}

void ExpandBody() {
  const int32_t declaredSize = ReadHeadField(ExpanderInputHandle);
  ReadCursor = 1;
  ReadFill = 0;
  WriteCursor = 1;
  LzhUnpack(declaredSize, BufferedRead, BufferedWrite);
  uint16_t unused = 0;
  BufferedWrite(ExpanderOutputBuffer, 0, unused);
}

int32_t ExpandCompressedFile() {
  IoBuffers buffers;
  OpenFiles files;
  const FileOps& ops = CurrentFileOps();

  ExpanderInputHandle = ops.OpenExisting(ExpanderInputName);
  if (ExpanderInputHandle < 0)
    throw ELzrw1Exception("Lzrw1 : Inputfile " + ExpanderInputName + " not found !");
  ExpanderOutputHandle = ops.CreateAlways(ExpanderOutputName);
  if (ExpanderOutputHandle < 0)
    throw ELzrw1Exception("Lzrw1 : Outputfile " + ExpanderOutputName + " can not be opened !");

  PartialOutputGuard guard;
  if (static_cast<uint32_t>(ReadHeadField(ExpanderInputHandle)) != LzhSignature)
    throw ELzrw1Exception("Lzrw1 : " + ExpanderInputName + " : NOT A COMPRESSED FILE !");
  ExpandBody();
  guard.Commit();
  return 1;
}

namespace {

// Routes the writes of one ExpandStream call through a watcher: to count
// them for the caller's progress, or to drop them for kDiscardOutput. The
// file layer's table is the one place every block write passes.
struct WriteWatch {
  const FileOps* base = nullptr;
  bool discard = false;
  ExpandProgress progress = nullptr;
  void* context = nullptr;
  uint64_t written = 0;
};
WriteWatch g_watch;

int32_t WatchedWrite(FileHandle handle, const void* buffer, int32_t count) {
  const int32_t done = g_watch.discard ? count : g_watch.base->Write(handle, buffer, count);
  if (done > 0) g_watch.written += static_cast<uint64_t>(done);
  if (g_watch.progress) g_watch.progress(g_watch.written, g_watch.context);
  return done;
}

class WatchedWrites {
 public:
  WatchedWrites(bool discard, ExpandProgress progress, void* context) : active_(discard || progress) {
    if (!active_) return;
    previous_ = &CurrentFileOps();
    g_watch = WriteWatch{previous_, discard, progress, context, 0};
    ops_ = *previous_;
    ops_.Write = WatchedWrite;
    SetFileOpsForTesting(&ops_);
  }
  ~WatchedWrites() {
    if (active_) SetFileOpsForTesting(previous_ == &NativeFileOps() ? nullptr : previous_);
  }
  WatchedWrites(const WatchedWrites&) = delete;
  WatchedWrites& operator=(const WatchedWrites&) = delete;

 private:
  bool active_;
  const FileOps* previous_ = nullptr;
  FileOps ops_{};
};

// Lends the caller's handles and names to the process-wide expander state
// for one expansion, and takes them back on every way out, so nothing else
// closes or deletes what the caller owns.
class LentHandles {
 public:
  LentHandles(FileHandle in, FileHandle out, const std::string& inputName, const std::string& outputName) {
    ExpanderInputHandle = in;
    ExpanderOutputHandle = out;
    ExpanderInputName = inputName;
    ExpanderOutputName = outputName;
  }
  ~LentHandles() { ExpanderInputHandle = ExpanderOutputHandle = 0; }
  LentHandles(const LentHandles&) = delete;
  LentHandles& operator=(const LentHandles&) = delete;
};

}  // namespace

HeadRead ReadContainerHeadFrom(FileHandle in, ContainerHead& head) {
  uint8_t bytes[ContainerHeadSize] = {};
  const int32_t got = CurrentFileOps().Read(in, bytes, ContainerHeadSize);
  if (got < 0) return HeadRead::ReadFailed;
  const auto available = static_cast<size_t>(got);
  if (!HasContainerSignature(bytes, available)) return HeadRead::NotCompressed;
  return ParseContainerHead(bytes, available, head) ? HeadRead::Ok : HeadRead::CutShort;
}

StreamExpansion ExpandStream(const ContainerHead& head, FileHandle in, FileHandle out, const std::string& inputName,
                             const std::string& outputName, ExpandProgress progress, void* progressContext) {
  IoBuffers buffers;
  LentHandles lent(in, out, inputName, outputName);
  WatchedWrites watch(out == kDiscardOutput, progress, progressContext);
  ReadCursor = 1;
  ReadFill = 0;
  WriteCursor = 1;
  LzhUnpack(head.declaredSize, BufferedRead, BufferedWrite);
  uint16_t unused = 0;
  BufferedWrite(ExpanderOutputBuffer, 0, unused);

  StreamExpansion result;
  result.expanded = head.ExpandedSize();
  const LzhStreamUse use = LzhLastStreamUse();
  result.streamUsed = use.used;
  // After the last used byte: the byte fetched ahead, what the input buffer
  // still holds, and whatever the handle has left.
  bool trailing = use.delivered > use.used || ReadFill - ReadCursor + 1 > 0;
  if (!trailing) {
    const int32_t got = CurrentFileOps().Read(in, ExpanderInputBuffer, IoBlockSize);
    if (got < 0) throw ELzrw1Exception("Lzrw1/LZH : READ ERROR ON " + ExpanderInputName + " !");
    trailing = got > 0;
  }
  result.trailingData = trailing;
  return result;
}

int32_t ExpandFile() {
  try {
    return ExpandCompressedFile();
  } catch (...) {
    return -1;
  }
}
