/*
 * Wraps one file opened for writing: the constructor throws when creation fails, and WriteBuffer
 * turns a short or failed Write into StreamWriteError.
 */
#include "file_stream.h"

#include "stream_errors.h"

TFileStream::TFileStream(SystemServices& system, const std::string& path)
    : system_(system), file_(system.CreateFileForWriting(path)) {
  if (!file_.IsValid()) throw FileCreateError(path);
}

std::uint32_t TFileStream::Write(const void* data, std::uint32_t count) {
  std::uint32_t written = 0;
  // On failure this returns 0, whatever `written` may hold.
  if (!system_.WriteToFile(file_.Get(), data, count, written)) return 0;
  return written;
}

void TFileStream::WriteBuffer(const void* data, std::uint32_t count) {
  if (count == 0) return;
  if (Write(data, count) != count) throw StreamWriteError();
}
