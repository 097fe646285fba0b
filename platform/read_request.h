#pragma once
// When a read of `count` bytes is over, apart from the system call that does
// the reading, so the rule can be tried with a scripted sequence of results.
//
// A read asks the system again until it has `count` bytes or the data ends.
// What ends the data depends on what is read: a file ends with a successful
// read of 0 bytes; a pipe ends only when its writer is gone (Windows reports
// that as the broken-pipe error), because a writer that writes 0 bytes makes
// the reader's next read succeed with 0 bytes in the middle of the data.

#include <cstdint>

// One system read as it came back.
struct RawRead {
  bool succeeded = false;
  uint32_t bytes = 0;       // bytes it delivered when it succeeded
  bool writerGone = false;  // failed because the pipe's writer closed its end
};

// The source of system reads: reads at most `want` bytes into `at`.
// `isPipe` tells whether the handle is a pipe; asked only after a read of 0
// bytes, so ordinary reads cost no extra call.
struct RawReader {
  RawRead (*read)(void* context, void* at, int32_t want);
  bool (*isPipe)(void* context);
  void* context;
};

// Reads until `count` bytes or the end of the data; the bytes read (fewer
// than `count` only at the end), or -1 after a failure.
int32_t ReadRequest(const RawReader& reader, void* buffer, int32_t count);
