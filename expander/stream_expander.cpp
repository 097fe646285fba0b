#include "stream_expander.h"

#include "buffered_io.h"
#include "lzh_decoder.h"
#include "lzh_exceptions.h"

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
