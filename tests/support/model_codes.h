#pragma once
// The adaptive model's codes as strings of '0' and '1', so tests can state
// a code as it is written down.

#include <cstddef>
#include <string>

#include "format/huffman_model.h"

namespace hzltest {

// Decodes one symbol from a string of '0'/'1' characters; `used` receives
// how many of them the walk consumed (one more than given when it wanted
// more).
int DecodeFromBits(HuffmanModel& model, const std::string& bits, size_t& used);
std::string CodeString(const HuffmanModel& model, int symbol);

}  // namespace hzltest
