#pragma once
// Decoding a stream held in memory into memory: the core with no file and
// no callback in between, for the in-memory checks of the tools, the fuzz
// targets and the benchmarks. Re-entrant: all its state is the call's own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "expand_result.h"

// Input and output blocks of this many bytes unless the caller asks for
// others: large enough that the block edges cost nothing.
constexpr size_t kMemoryBlockSize = size_t{1} << 16;

// Decodes the `size` bytes at `stream` (what follows a container's head)
// until `declaredSize` bytes are produced, and appends them to `out`. The
// result and its figures are those LzhUnpack gives over the same bytes
// served one per request: kTruncated when the stream ends too soon (then
// `out` holds the bytes decoded before), kNoTables or kFreeTables when the
// working tables cannot be obtained or released. `blockSize` (at least 64)
// cuts the input and the output into blocks of that size, as the file
// expander's 32 KB buffers do, so the block edges can be tried in memory.
LzhResult DecodeMemoryStream(const uint8_t* stream, size_t size, int32_t declaredSize, std::vector<uint8_t>& out,
                             size_t blockSize = kMemoryBlockSize);

// The same decoding with the output only counted, never kept: a test of a
// stream of any size in the memory of one block. `expanded` is the number
// of bytes the stream gave.
LzhResult TestMemoryStream(const uint8_t* stream, size_t size, int32_t declaredSize, uint64_t& expanded,
                           size_t blockSize = kMemoryBlockSize);

// The same decoding with the stream read block by block through `read` (up
// to `count` bytes into `buffer`; 0 only at its end) and the output handed
// to `take(first, end)` block by block: a stream of any size from a file, in
// the memory of two blocks. Whatever `read` or `take` throws passes through.
using StreamBlockRead = std::function<size_t(uint8_t* buffer, size_t count)>;
using StreamBlockTake = std::function<void(const uint8_t* first, const uint8_t* end)>;
LzhResult DecodeStreamInBlocks(const StreamBlockRead& read, int32_t declaredSize, const StreamBlockTake& take,
                               size_t blockSize = kMemoryBlockSize);
