// Compresses the input at a level it chooses and expands the result twice:
// with the product decoder (LzhUnpack) and with the tests' token reader,
// which also checks every match against the rules (no copy from unwritten
// window cells, none past the end, nothing left over, zero padding).
//
// Input: byte 0 picks the level (1..9); byte 1 picks a shape for the rest
// (the payload) and a length, (byte 1 >> 2) KB, up to 63 KB:
//   0  the payload as it is;
//   1  the payload repeated, each copy with its first byte bumped: long
//      matches, distances near the window's size;
//   2  text spun from the payload: each payload byte in turn is a literal
//      (below 0x80, its low bits stirred) or a short match at a stirred
//      distance, so the input stays many symbols long: past the 32,455 that
//      bring the model's first rebuild, which encoder and decoder must make
//      in lock step, from about 40 KB on;
//   3  as 2, with matches reaching to the far end of the window.
// The stirring comes from a generator seeded by the payload, so an input
// always makes the same text.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/container_head.h"
#include "format/lzh_format.h"
#include "compressor/hzl_compressor.h"
#include "expander/lzh_decoder.h"
#include "support/token_reader.h"

namespace {

const std::vector<uint8_t>* g_source = nullptr;
size_t g_sourcePos = 0;
std::vector<uint8_t> g_sink;

void Source(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  size_t n = 0;
  while (n < count && g_sourcePos < g_source->size()) buffer[n++] = (*g_source)[g_sourcePos++];
  actual = static_cast<uint16_t>(n);
}

void Sink(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  g_sink.insert(g_sink.end(), buffer, buffer + count);
  actual = count;
}

constexpr size_t kLengthUnit = 1024;

// A small generator (splitmix64) for the stirring.
struct Stir {
  uint64_t state;
  uint32_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
};

void Repeat(const uint8_t* payload, size_t payloadSize, size_t target, std::vector<uint8_t>& input) {
  for (uint8_t bump = 1; input.size() < target; ++bump) {
    const size_t at = input.size();
    input.insert(input.end(), payload, payload + payloadSize);
    input[at] = static_cast<uint8_t>(input[at] + bump);
  }
}

void Spin(const uint8_t* payload, size_t payloadSize, size_t target, bool far, std::vector<uint8_t>& input) {
  uint64_t seed = 1469598103934665603ull;
  for (size_t i = 0; i < payloadSize; ++i) seed = (seed ^ payload[i]) * 1099511628211ull;
  Stir stir{seed};
  input.clear();
  for (size_t i = 0; input.size() < target; ++i) {
    const uint8_t b = payload[i % payloadSize];
    const uint32_t r = stir.Next();
    if (b < 0x80 || input.size() < MinMatch) {
      input.push_back(static_cast<uint8_t>(b ^ (r & 0x0F)));
      continue;
    }
    const size_t window = input.size() < static_cast<size_t>(RingSize) ? input.size() : static_cast<size_t>(RingSize);
    const size_t reach = far ? 1 + (r >> 8) % 64 : 1 + (r >> 8) % window;
    const size_t distance = far ? window + 1 - (reach < window ? reach : window) : reach;
    const size_t length = MinMatch + (b & 0x7F) % 16;
    for (size_t k = 0; k < length; ++k) input.push_back(input[input.size() - distance]);
  }
}

std::vector<uint8_t> Shape(const uint8_t* data, size_t size) {
  const uint8_t flags = size > 1 ? data[1] : 0;
  const uint8_t* payload = size > 2 ? data + 2 : data;
  const size_t payloadSize = size > 2 ? size - 2 : 0;
  std::vector<uint8_t> input(payload, payload + payloadSize);
  const size_t target = static_cast<size_t>(flags >> 2) * kLengthUnit;
  if (payloadSize == 0) return input;
  switch (flags & 3) {
    case 1: Repeat(payload, payloadSize, target, input); break;
    case 2: Spin(payload, payloadSize, target, false, input); break;
    case 3: Spin(payload, payloadSize, target, true, input); break;
    default: break;
  }
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int level = size > 0 ? 1 + data[0] % 9 : kDefaultLevel;
  const std::vector<uint8_t> input = Shape(data, size);
  const std::vector<uint8_t> file = CompressToContainer(input.data(), input.size(), level);

  const hzltest::TokenStream tokens = hzltest::ReadTokens(file);
  if (!tokens.faults.empty() || tokens.output != input) std::abort();

  const std::vector<uint8_t> stream(file.begin() + ContainerHeadSize, file.end());
  g_source = &stream;
  g_sourcePos = 0;
  g_sink.clear();
  LzhUnpack(static_cast<int32_t>(input.size()), Source, Sink);
  if (g_sink != input) std::abort();
  return 0;
}
