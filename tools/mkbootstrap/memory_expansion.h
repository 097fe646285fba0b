#pragma once
// Expanding a "!HZL" file for the checks and --verify: the decoding core
// (expander/memory_expander.h), which keeps no state of its own between
// calls, over a file held in memory or read from disk in pieces, so that a
// row of any size is expanded in the memory of a few blocks.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image_file.h"

// The expanded bytes. Throws std::runtime_error with a message that begins
// with `what` when the data is no "!HZL" file or its stream is damaged: cut
// short, or with bytes left over after the declared size is reached (our
// compressor never writes such a stream). With `trailing`, leftover bytes
// are not thrown but counted there: the bootstrap ignores them, so a check
// of a file made elsewhere may only warn.
std::vector<uint8_t> ExpandInMemory(const std::vector<uint8_t>& file, const std::string& what,
                                    size_t* trailing = nullptr);

// What a test by expansion found: the stream gives `expanded` bytes, its
// declared size, and leaves `trailing` bytes of the file unused.
struct ExpansionCheck {
  uint64_t expanded = 0;
  uint64_t trailing = 0;
};

// Tests a "!HZL" file as `hzl -t` does, keeping none of the output: the
// stream must expand to exactly the size its head declares. Throws
// std::runtime_error beginning with `what` as ExpandInMemory does; bytes
// after the stream are counted, not thrown, for the caller to judge.
ExpansionCheck TestInMemory(const std::vector<uint8_t>& file, const std::string& what);

// The same test of the `size` bytes at `at` in `file`, read in pieces; with
// `take`, the expanded bytes are handed to it in order, piece by piece (to
// compare them with another file without holding either).
using ExpandedPiece = std::function<void(const uint8_t* data, size_t size)>;
ExpansionCheck TestExpansion(const ByteSource& file, uint64_t at, uint64_t size, const std::string& what,
                             const ExpandedPiece& take = {});

// "WHAT: N bytes after the end of the compressed data".
std::string TrailingText(const std::string& what, uint64_t trailing);
