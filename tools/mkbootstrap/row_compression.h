#pragma once
// Compressing the raw rows of a set at the compressor's best level, several
// rows at once. The compressor keeps no state outside one call, so calls on
// different threads do not meet.

#include <cstdint>
#include <functional>
#include <vector>

struct CompressionJob {
  const std::vector<uint8_t>* raw;  // input, left alone
  std::vector<uint8_t> packed;      // the "!HZL" file, once done
  double seconds = 0;               // time this row took on its thread
};

// Compresses every job on up to `threads` threads, the largest input first,
// so the longest row does not start last. `done(i)` is called as job i
// finishes, one call at a time (for progress). The output does not depend
// on the number of threads or the order of finishing.
void CompressRows(std::vector<CompressionJob>& jobs, unsigned threads,
                  const std::function<void(size_t job)>& done);
