#pragma once
// Reading a whole input whose size is not known in advance (a pipe, a FIFO,
// a device), for the compressor, which must know the size before it writes
// the head. Up to a bound the bytes stay in memory; beyond it they go to a
// nameless temporary file that the system removes however the run ends. An
// input that grows past what a head can declare is refused as soon as it
// does, never wrapped.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_io.h"

struct SpoolLimits {
  size_t inMemory;    // bytes held in memory before the temporary file is used
  uint64_t maxSize;   // the largest input accepted
  size_t sizeHint;    // bytes to reserve at once (a regular file's size), 0: none
};

enum class SpoolOutcome { Ok, TooLarge, ReadFailed, TempFileFailed };

struct SpoolResult {
  SpoolOutcome outcome = SpoolOutcome::Ok;
  bool usedTempFile = false;
};

// Reads `in` to its end into `data`. On any outcome but Ok, `data` is left
// empty and the temporary file, if there was one, is gone.
SpoolResult SpoolAll(FileHandle in, const SpoolLimits& limits, std::vector<uint8_t>& data);
