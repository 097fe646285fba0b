#pragma once
// Reading a whole input whose size is not known in advance (a pipe, a FIFO,
// a device), for the compressor, which must know the size before it writes
// the head and then reads the input once per parse. The bytes go to a
// SpillBuffer: in memory up to its bound, beyond it in a nameless temporary
// file. An input that grows past what a head can declare is refused as soon
// as it does, never wrapped.

#include <cstddef>
#include <cstdint>

#include "platform/core/file_io.h"
#include "spill_buffer.h"

enum class SpoolOutcome { Ok, TooLarge, ReadFailed, TempFileFailed };

// Reads `in` to its end into `into`, refusing more than `maxSize` bytes.
// On any outcome but Ok, what `into` holds is not the input.
SpoolOutcome SpoolAll(FileHandle in, uint64_t maxSize, SpillBuffer& into);
