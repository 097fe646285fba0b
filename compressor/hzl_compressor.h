#pragma once
// Compresses an input into a "!HZL" file: the 8-byte head (signature,
// expanded size) and the LZH stream, which the expander turns back into the
// exact input. The input streams through a window of the text the format's
// matches can reach, so memory stays the same whatever the input's size; the
// whole-buffer calls at the end are the same compression over memory.
//
// Levels run from 1 (fastest) to 9 (smallest):
//   1-2  greedy: the longest match found at every step (1 is the yardstick);
//   3-4  lazy: a match is deferred by a literal when the next one codes cheaper;
//   5-7  optimal: the cheapest path through each block, literals, lengths and
//        positions priced from the adaptive model as the block starts, with
//        deeper searches going up and, at 7, a second pass priced from the
//        model as the first parse leaves it along the block;
//   8-9  two or three of the optimal parses, the default's among them,
//        keeping the smallest result.
// The default is the optimal parse with a full search and one pass: nearly
// all of level 9's gain at several times its speed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "compress_streams.h"

constexpr int kFastestLevel = 1;
constexpr int kBestLevel = 9;
constexpr int kDefaultLevel = 6;

// Called now and then with the input bytes done so far and the total.
using CompressProgress = std::function<void(size_t done, size_t total)>;

// Compresses the `size` bytes `source` gives into `out`. A level with one
// parse writes to `out` as it goes. A level with several reads the source
// once per parse (rewinding it in between), writes each parse into a store
// from `makeStore` (two are alive at most: the smallest so far and the one
// running) and copies the smallest to `out` at the end. Throws std::length_error for inputs the head's signed 32-bit size
// cannot state, std::invalid_argument for a level outside 1..9,
// InputEndedEarly when the source gives fewer than `size` bytes, and
// whatever the source, the sink or a store throws.
void CompressStream(CompressSource& source, uint64_t size, int level, CompressSink& out,
                    const ParseStoreMaker& makeStore, const CompressProgress& progress = {});

// The same over a buffer, into a vector.
std::vector<uint8_t> CompressToContainer(const uint8_t* data, size_t size, int level,
                                         const CompressProgress& progress = {});

// A level's parses are independent runs over the whole input, so a caller
// with cores to spare may run them at once: ParseCount(level) of them,
// CompressOneParse(..., parse) for parse 0 .. ParseCount - 1, each a complete
// "!HZL" file. Taking the parses in order and keeping a later one only when
// ReplacesKeptParse says so gives exactly CompressToContainer's bytes (the
// smallest, the first among equals). Same throws as CompressToContainer, and
// std::invalid_argument for a parse the level does not have.
int ParseCount(int level);
// `progress` sees this parse's input bytes done, as CompressToContainer's.
std::vector<uint8_t> CompressOneParse(const uint8_t* data, size_t size, int level, int parse,
                                      const CompressProgress& progress = {});
bool ReplacesKeptParse(const std::vector<uint8_t>& later, const std::vector<uint8_t>& kept);
// The same rule by sizes, for parses kept elsewhere than in memory;
// `keptSize` is empty while none is kept.
bool ReplacesKeptParse(uint64_t laterSize, std::optional<uint64_t> keptSize);
// One parse streamed from `source` into `out`, so that a caller running the
// parses at once holds a window of the input per parse, not the input; the
// bytes are CompressOneParse's. Keeping the smallest of the parses, the first
// among equals, by their sizes gives CompressToContainer's bytes. Throws as
// CompressStream does.
void CompressOneParse(CompressSource& source, uint64_t size, int level, int parse, CompressSink& out,
                      const CompressProgress& progress = {});
