// The loop over the expander's buffers against the byte-at-a-time loop and
// the core in memory (buffered_loop_check.h says what is checked), over
// short streams (stream_input.h, kShortStreams): up to 127 bytes declared,
// the stream repeated to up to 124 bytes, the core's blocks 64 to 319
// bytes, so its block edges fall anywhere in the stream and the output.
// Three decodings of at most 127 bytes per input: some 10,000 inputs a
// second under the sanitizers on one core, where up to 64 KB declared ran
// 220 to 300.
//
// What short streams cannot reach, the model's rebuild and the 32 KB edges
// of the expander's own buffers, is fuzz_long_streams's.
#include <cstddef>
#include <cstdint>

#include "buffered_loop_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bufferedloop::CompareLoops(data, size, fuzzinput::kShortStreams, fuzzinput::kShortBlockSpan);
  return 0;
}
