#pragma once
// Whole files and byte strings, as tests compare them.

#include <cstdint>
#include <string>
#include <vector>

namespace hzltest {

using Bytes = std::vector<uint8_t>;

// Raise std::runtime_error, naming the path, when the file cannot be read
// or written completely.
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
bool FileExists(const std::string& path);

Bytes Concat(Bytes a, const Bytes& b);
Bytes FromHex(const std::string& hex);  // "F6 FB 40": spaces allowed

}  // namespace hzltest
