/*
 * Expands one compressed file into another, using the process-wide names, handles and buffers.
 * ExpandCompressedFile takes the buffers, opens the input and then the output, and checks the
 * first 4-byte field against the signature. ExpandBody then reads the declared size from the next
 * field, decodes through BufferedRead and BufferedWrite, and writes out what is still held. Scope
 * objects undo this in reverse order on every way out, and ExpandFile turns any exception into -1.
 */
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

IoBuffers::IoBuffers() {
  const BlockAllocator& heap = CurrentBlockAllocator();
  ExpanderInputBuffer = static_cast<uint8_t*>(heap.Allocate(IoBufferSize));
  // The second block is asked for only when the first was granted; if either is missing, Release
  // frees the one that was, so both or neither stay.
  ExpanderOutputBuffer = ExpanderInputBuffer ? static_cast<uint8_t*>(heap.Allocate(IoBufferSize)) : nullptr;
  if (!ExpanderOutputBuffer) {
    Release();
    throw ELzrw1Exception("Lzrw1 : no memory for I/O Buffers !!");
  }
}

void IoBuffers::Release() {
  const BlockAllocator& heap = CurrentBlockAllocator();
  if (ExpanderInputBuffer) (void)heap.Release(ExpanderInputBuffer);
  if (ExpanderOutputBuffer) (void)heap.Release(ExpanderOutputBuffer);
  ExpanderInputBuffer = ExpanderOutputBuffer = nullptr;
}

namespace {

// Flushes and closes whichever files are open, input first, on every way out.
class OpenFiles {
 public:
  // Zeroed first so the destructor touches only the handles this run opened: both 0 and the
  // negative value of a failed open fail the > 0 test.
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
  // Declared after OpenFiles, so it runs first: it closes the output and zeroes its handle, which
  // leaves OpenFiles to flush and close only the input.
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
  // The head fields were read straight from the file, so the buffer holds nothing yet. With
  // ReadFill 0 and ReadCursor 1 the unread count is 0, and the first BufferedRead refills.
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

int32_t ExpandFile() {
  try {
    return ExpandCompressedFile();
  } catch (...) {
    return -1;
  }
}
