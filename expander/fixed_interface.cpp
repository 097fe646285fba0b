// The fixed interface of the expander, all in one place: ExpandFile and its
// steps, the buffered byte source and sink, LzhUnpack over a byte source and
// sink, and the process-wide names, buffers, handles and cursors they share.
// The decoding itself is the core's (lzh_core.h); this file only says where
// its bytes come from and go to, and turns its outcome into the exceptions
// and the results this interface promises.
//
// Headers: file_expander.h, buffered_io.h, lzh_decoder.h and
// lzh_fast_decoder.h. The core over the expander's buffers is an object of
// its own (buffer_decoding.h), compiled for speed.

#include <cstring>

#include "buffer_decoding.h"
#include "buffered_io.h"
#include "file_expander.h"
#include "lzh_core.h"
#include "lzh_decoder.h"
#include "lzh_exceptions.h"
#include "lzh_fast_decoder.h"
#include "working_memory.h"

std::string ExpanderInputName;
std::string ExpanderOutputName;
uint8_t* ExpanderInputBuffer = nullptr;
uint8_t* ExpanderOutputBuffer = nullptr;
FileHandle ExpanderInputHandle = 0;
FileHandle ExpanderOutputHandle = 0;
uint16_t ReadCursor = 1;
int32_t ReadFill = 0;
uint16_t WriteCursor = 1;

namespace {

bool g_fastPathEnabled = true;
LzhStreamUse g_lastUse;

// Raises the exception this interface promises for `error`: the decoder's
// own failures as ElzhException, the file expander's as ELzrw1Exception.
[[noreturn]] void Raise(ExpandError error) {
  const std::string message = ExpandErrorMessage(error, ExpanderInputName, ExpanderOutputName);
  if (IsDecoderError(error)) throw ElzhException(message);
  throw ELzrw1Exception(message);
}

// ---------------------------------------------------------------------------
// The core over the caller's callbacks: one call per byte. Over the
// expander's own buffers it is buffer_decoding.h.

struct CallbackInput {
  static constexpr bool kBlocks = false;
  ByteSourceProc proc;
  bool Fetch(uint8_t& byte) const {
    uint16_t actual = 0;
    proc(&byte, 1, actual);
    return actual == 1;
  }
};

struct CallbackOutput {
  static constexpr bool kBlocks = false;
  ByteSinkProc proc;
  void Put(uint8_t byte) const {
    uint16_t taken = 0;
    proc(&byte, 1, taken);
  }
};

// Keeps the figures of a decoding that went through, raises for one that
// did not.
void Conclude(const LzhResult& result) {
  if (result.error != ExpandError::kNone) Raise(result.error);
  g_lastUse = result.use;
}

// ---------------------------------------------------------------------------
// ExpandCompressedFile's clean-up.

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

void WriteHeldBytes() {
  const int32_t held = WriteCursor - 1;
  CheckWriteCount(CurrentFileOps().Write(ExpanderOutputHandle, ExpanderOutputBuffer, held), held);
}

}  // namespace

// ---------------------------------------------------------------------------
// The decoder over a byte source and sink.

void LzhUnpack(int32_t declaredSize, ByteSourceProc source, ByteSinkProc sink) {
  g_lastUse = {};
  if (UsesBufferedFastPath(source, sink)) {
    Conclude(DecodeExpanderBuffers(declaredSize));
  } else {
    CallbackInput in{source};
    CallbackOutput out{sink};
    Conclude(LzhDecode(declaredSize, in, out));
  }
}

LzhStreamUse LzhLastStreamUse() { return g_lastUse; }

bool UsesBufferedFastPath(ByteSourceProc source, ByteSinkProc sink) {
  return g_fastPathEnabled && source == BufferedRead && sink == BufferedWrite;
}

void SetBufferedFastPathEnabled(bool enabled) { g_fastPathEnabled = enabled; }

// ---------------------------------------------------------------------------
// The buffered byte source and sink.

void BufferedRead(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  int32_t unread = ReadFill - ReadCursor + 1;
  if (unread < 0) unread = 0;
  if (unread == 0 || count > unread) {
    uint8_t* base = ExpanderInputBuffer;
    if (unread > 0) std::memmove(base, base + ReadCursor - 1, static_cast<size_t>(unread));
    const int32_t got = CurrentFileOps().Read(ExpanderInputHandle, base + unread, IoBlockSize - unread);
    if (got < 0) Raise(ExpandError::kReadError);
    ReadFill = unread + got;
    if (ReadFill == 0) {
      actual = 0;
      return;
    }
    ReadCursor = 1;
    unread = ReadFill;
  }
  const int32_t n = count < unread ? count : unread;
  std::memcpy(buffer, ExpanderInputBuffer + ReadCursor - 1, static_cast<size_t>(n));
  ReadCursor = static_cast<uint16_t>(ReadCursor + n);
  actual = static_cast<uint16_t>(n);
}

void BufferedWrite(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  if (count == 0) {
    WriteHeldBytes();
    return;
  }
  if (WriteCursor > IoBlockSize || int32_t{WriteCursor} + count > IoBlockSize + 1) {
    WriteHeldBytes();
    WriteCursor = 1;
  }
  std::memcpy(ExpanderOutputBuffer + WriteCursor - 1, buffer, count);
  WriteCursor = static_cast<uint16_t>(WriteCursor + count);
  actual = count;
}

void CheckWriteCount(int32_t actual, int32_t expected) {
  if (actual != expected) Raise(ExpandError::kWriteError);
}

// ---------------------------------------------------------------------------
// The file expander.

IoBuffers::IoBuffers() {
  const BlockAllocator& heap = CurrentBlockAllocator();
  ExpanderInputBuffer = static_cast<uint8_t*>(heap.Allocate(IoBufferSize));
  ExpanderOutputBuffer = ExpanderInputBuffer ? static_cast<uint8_t*>(heap.Allocate(IoBufferSize)) : nullptr;
  if (!ExpanderOutputBuffer) {
    Release();
    Raise(ExpandError::kNoBuffers);
  }
}

void IoBuffers::Release() {
  const BlockAllocator& heap = CurrentBlockAllocator();
  if (ExpanderInputBuffer) (void)heap.Release(ExpanderInputBuffer);
  if (ExpanderOutputBuffer) (void)heap.Release(ExpanderOutputBuffer);
  ExpanderInputBuffer = ExpanderOutputBuffer = nullptr;
}

void CheckReadCount(int32_t actual, int32_t expected) {
  if (actual != expected) Raise(ExpandError::kHeadRead);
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
  if (ExpanderInputHandle < 0) Raise(ExpandError::kInputNotFound);
  ExpanderOutputHandle = ops.CreateAlways(ExpanderOutputName);
  if (ExpanderOutputHandle < 0) Raise(ExpandError::kOutputNotCreated);

  PartialOutputGuard guard;
  if (static_cast<uint32_t>(ReadHeadField(ExpanderInputHandle)) != LzhSignature) Raise(ExpandError::kNotCompressed);
  ExpandBody();
  guard.Commit();
  return 1;
}

int32_t ExpandFile() {
  try {
    return ExpandCompressedFile();
  } catch (...) {
    return -1;
  }
}
