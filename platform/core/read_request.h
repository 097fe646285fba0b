#pragma once
// When a read of `count` bytes is over, apart from the system calls that do
// the reading, so the rule can be tried with scripted sequences of results.
//
// A read asks the system again until it has `count` bytes or the data ends.
// A file ends with a successful read of 0 bytes. A pipe does not: a writer
// that writes 0 bytes makes the reader's next read succeed with 0 bytes in
// the middle of the data. A pipe ends when its writer is gone, which the
// read itself reports as the broken-pipe error, or which a look at the pipe
// after an empty read shows (Wine reports the end of a POSIX pipe as an
// empty read).

#include <cstdint>

// One system read as it came back.
struct RawRead {
  bool succeeded = false;
  uint32_t bytes = 0;       // bytes it delivered when it succeeded
  bool writerGone = false;  // failed because the pipe's writer closed its end
};

// The system calls of one handle. The two questions are asked only after a
// read of 0 bytes, so ordinary reads cost no extra call.
struct RawReader {
  RawRead (*read)(void* context, void* at, int32_t want);  // at most `want` bytes into `at`
  bool (*isPipe)(void* context);
  bool (*writerGone)(void* context);  // of a pipe: no writer left (or no way to tell)
  void* context;
};

// Reads until `count` bytes or the end of the data; the bytes read (fewer
// than `count` only at the end), or -1 after a failure.
int32_t ReadRequest(const RawReader& reader, void* buffer, int32_t count);
