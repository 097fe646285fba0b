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
