/*
 * Finds stored reference streams under the folder named by HZL_GOLDEN_DIR and reads one whole.
 */
#include "support/golden.h"

namespace hzltest {

std::filesystem::path GoldenDir() { return std::filesystem::path(HZL_GOLDEN_DIR); }

Bytes GoldenBytes(const std::string& name) { return ReadFileBytes((GoldenDir() / name).string()); }

}  // namespace hzltest
