#pragma once
// The reference streams kept in the repository (tests/golden): "!HZL" files
// written by an independent encoder, each beside the file it expands to.

#include <filesystem>
#include <string>

#include "support/file_bytes.h"

namespace hzltest {

std::filesystem::path GoldenDir();
Bytes GoldenBytes(const std::string& name);

}  // namespace hzltest
