#pragma once
// Compressing the raw rows of a set at the compressor's best level, several
// rows at once. The compressor keeps no state outside one call, so calls on
// different threads do not meet.

#include <cstdint>
#include <functional>
#include <vector>

#include "compressor/hzl_compressor.h"

struct CompressionJob {
  const std::vector<uint8_t>* raw;  // input, left alone
  std::vector<uint8_t> packed;      // the "!HZL" file, once done
  double seconds = 0;               // thread time the row took, all its parses
};

// Compresses every job on up to `threads` threads. The best level runs
// several independent parses of a row and keeps the smallest; each parse is
// a job of its own for the threads, the largest rows' first, so the largest
// row, alone longer than all others together, is spread over the cores
// instead of holding one of them to the end. `done(i)` is called as job i
// (all its parses) finishes, one call at a time and never at once with
// another (for progress and the check of the row). The output is
// CompressToContainer's, whatever the number of threads or the order of
// finishing.
// `level` is the compressor's, 1..9 (the best, 9, unless a quick build asks
// for less). `advanced(bytes)` is told, from the worker threads, of input
// bytes through a parse as the compressor reports them (for the live
// progress line); over a whole run it is told every row's size times the
// level's parses.
void CompressRows(std::vector<CompressionJob>& jobs, unsigned threads,
                  const std::function<void(size_t job)>& done, int level = kBestLevel,
                  const std::function<void(uint64_t bytes)>& advanced = {});
