// LzhUnpack over arbitrary streams with the caller's own callbacks: the
// core's byte-at-a-time loop, all in memory (the loop over blocks has
// fuzz_buffered_loop and fuzz_expand_file, and is checked against this one
// here too). The input gives the declared size and a stream that may be
// repeated to more than the input's length, both within short bounds
// (stream_input.h, kShortStreams: up to 127 bytes declared, the stream
// repeated to up to 124 bytes); the stream is served one byte per request.
// Four decodings of at most 127 bytes per input: some 12,000 inputs a
// second under the sanitizers on one core, where up to 64 KB declared ran
// 350 to 500. The model's rebuild and long streams: fuzz_long_streams.
//
// Checked on every input: the decoder asks for one byte at a time and never
// more than two past the data (one past it when it finishes), sends one byte
// per sink call, never more than declared, and exactly the declared size when
// it finishes; it raises nothing but ElzhException. Its account of the stream
// (LzhLastStreamUse): cleared by a failure; after a finished decoding,
// `delivered` is the requests the data answered, `used` at most one less.
//
// And the core over the same bytes in memory (DecodeMemoryStream, blocks
// read and written in place, of a size taken from the input so their edges
// fall anywhere in the stream and the output), with tables the allocator
// hands out filled otherwise, finishes or fails alike, with the same output
// and the same account: the output depends neither on the loop nor on what
// the tables held. `used` is exact: the first `used` bytes alone decode to
// the same output (in blocks as large as any output), without the last of
// them the decoding fails.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "expander/lzh_decoder.h"
#include "expander/lzh_exceptions.h"
#include "expander/memory_expander.h"
#include "stream_input.h"
#include "expander/working_memory.h"

namespace {

constexpr fuzzinput::StreamBounds kBounds = fuzzinput::kShortStreams;
constexpr int32_t kMaxDeclared = fuzzinput::MaxDeclared(kBounds);
// A block that holds any output and the stream it takes whole.
constexpr size_t kWholeBlock = 1024;

const uint8_t* g_data = nullptr;
size_t g_size = 0;
size_t g_next = 0;
size_t g_requests = 0;
int32_t g_declared = 0;
// Output goes into a plain array: this file is instrumented too, and a
// library call per byte would cost more than the decoder.
uint8_t g_out[kMaxDeclared];  // the declared size is at most kMaxDeclared
int32_t g_outSize = 0;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Source(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  Check(count == 1);
  ++g_requests;
  if (g_next < g_size) {
    buffer[0] = g_data[g_next++];
    actual = 1;
  } else {
    actual = 0;
  }
}

void Sink(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  Check(count == 1);
  Check(g_outSize < g_declared);
  g_out[g_outSize++] = buffer[0];
  actual = count;
}

uint8_t g_fill = 0;
void* FilledAllocate(std::size_t size) {
  void* block = std::malloc(size);
  if (block) std::memset(block, g_fill, size);
  return block;
}
bool FreeRelease(void* block) {
  std::free(block);
  return true;
}
const BlockAllocator kFilledHeap = {FilledAllocate, FreeRelease};

// Returns whether the decoding finished; the output is in g_out.
bool Run(uint8_t fill) {
  g_fill = fill;
  g_next = 0;
  g_requests = 0;
  g_outSize = 0;
  SetBlockAllocatorForTesting(&kFilledHeap);
  bool finished = true;
  try {
    LzhUnpack(g_declared, Source, Sink);
  } catch (const ElzhException&) {
    finished = false;
  }
  SetBlockAllocatorForTesting(nullptr);

  const LzhStreamUse use = LzhLastStreamUse();
  if (g_declared <= 0) {
    Check(finished && g_requests == 0 && g_outSize == 0);
    Check(use.delivered == 0 && use.used == 0);
  } else if (finished) {
    Check(g_outSize == g_declared);
    Check(g_requests <= g_size + 1);
    Check(use.delivered == (g_requests < g_size ? g_requests : g_size));
    Check(use.used >= 1 && use.used <= use.delivered && use.delivered <= use.used + 1);
  } else {
    Check(g_outSize < g_declared);
    Check(g_requests <= g_size + 2);
    Check(g_next == g_size);  // it gives up only once the data has run out
    Check(use.delivered == 0 && use.used == 0);
  }
  return finished;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzinput::StreamInput input;
  if (!fuzzinput::ReadStreamInput(data, size, kBounds, input)) return 0;
  g_declared = input.declared;
  g_data = input.stream.data();
  g_size = input.stream.size();

  const bool finished = Run(0x00);
  const LzhStreamUse use = LzhLastStreamUse();

  // The core over the same bytes in memory, its tables handed out filled
  // with the other byte: the same end, the same bytes, the same account.
  static std::vector<uint8_t> decoded;
  decoded.clear();
  g_fill = 0xFF;
  SetBlockAllocatorForTesting(&kFilledHeap);
  const size_t block = fuzzinput::BlockSizeOf(data, size, fuzzinput::kShortBlockSpan);
  const LzhResult memory = DecodeMemoryStream(g_data, g_size, g_declared, decoded, block);
  SetBlockAllocatorForTesting(nullptr);
  if (!finished) {
    Check(memory.error == ExpandError::kTruncated);
    return 0;
  }
  Check(memory.error == ExpandError::kNone);
  Check(decoded.size() == static_cast<size_t>(g_outSize));
  Check(decoded.empty() || std::memcmp(decoded.data(), g_out, decoded.size()) == 0);
  Check(memory.use.delivered == use.delivered && memory.use.used == use.used);

  if (g_declared > 0) {
    // Just the bytes it used decode to the same; one fewer does not.
    decoded.clear();
    const LzhResult exact = DecodeMemoryStream(g_data, static_cast<size_t>(use.used), g_declared, decoded, kWholeBlock);
    Check(exact.error == ExpandError::kNone && exact.use.used == use.used && exact.use.delivered == use.used);
    Check(decoded.size() == static_cast<size_t>(g_outSize) && std::memcmp(decoded.data(), g_out, decoded.size()) == 0);
    decoded.clear();
    const LzhResult shorter = DecodeMemoryStream(g_data, static_cast<size_t>(use.used) - 1, g_declared, decoded, block);
    Check(shorter.error == ExpandError::kTruncated);
  }
  return 0;
}
