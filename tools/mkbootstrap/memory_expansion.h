#pragma once
// Expanding a "!HZL" file held in memory, for the checks and --verify:
// the decoding core from memory into memory (expander/memory_expander.h),
// which keeps no state of its own between calls.

#include <cstdint>
#include <string>
#include <vector>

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
  size_t trailing = 0;
};

// Tests a "!HZL" file as `hzl -t` does, keeping none of the output: the
// stream must expand to exactly the size its head declares. Throws
// std::runtime_error beginning with `what` as ExpandInMemory does; bytes
// after the stream are counted, not thrown, for the caller to judge.
ExpansionCheck TestInMemory(const std::vector<uint8_t>& file, const std::string& what);

// "WHAT: N bytes after the end of the compressed data".
std::string TrailingText(const std::string& what, size_t trailing);
