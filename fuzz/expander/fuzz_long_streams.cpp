// The states only long streams reach: the model's rebuild after 32,455
// symbols, the 32 KB input and output block edges of ExpandFile's buffers,
// blocks of the core in memory that end far into a stream. The loop over
// the expander's buffers against the byte-at-a-time loop through the
// callbacks and the core in memory (buffered_loop_check.h says what is
// checked), over long streams (stream_input.h, kLongStreams): up to 64 KB
// declared, the stream repeated to up to 32 KB, so short inputs make streams
// of more than one 32 KB block. Its seeds reach each of these states (the
// 40,000 literals go past the rebuild and into a second input block, whole
// and cut short there), so its replay under CTest does too.
//
// Slow by its nature: an input costs three decodings of up to 64 KB, some
// 275 inputs a second under the sanitizers on one core. The fast
// targets (fuzz_lzh_unpack, fuzz_buffered_loop, fuzz_expand_file) cover
// everything shorter.
#include <cstddef>
#include <cstdint>

#include "buffered_loop_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bufferedloop::CompareLoops(data, size, fuzzinput::kLongStreams, fuzzinput::kLongBlockSpan);
  return 0;
}
