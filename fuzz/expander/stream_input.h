#pragma once
// How the decoder targets read a fuzz input: the declared size and a stream
// that may be longer than the input, so short inputs reach states that take
// many symbols, within bounds each target chooses (StreamBounds).
//
// Bytes 0..3, little-endian: a value of 0 or less is the declared size as it
// is; a positive one holds the declared size in its low bits (the low
// `declaredBits` of it) and a repeat count in the bits from bit 18 on (the
// low `repeatBits` of them); the bits between say nothing. The rest is the
// stream; with a repeat count r > 0 it is repeated until it is at least
// r * 4 bytes long, each copy's first byte bumped by its number so the
// copies do not decode alike. The same input read with smaller bounds is a
// shorter decoding of the same stream, so one corpus serves every bound.
//
// An input's time is the symbols decoded, a few per stream byte until the
// declared size is reached (or the stream ends), times the decodings a
// target runs per input. The bounds are what sets a target's rate.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzinput {

struct StreamBounds {
  int declaredBits;  // declared sizes up to 2^declaredBits - 1
  int repeatBits;    // streams repeated to up to (2^repeatBits - 1) * 4 bytes
};

// The fast targets: outputs of up to 127 bytes from a stream repeated to
// up to 124 bytes. The model's update costs most in a decoding's first
// symbols (its weights all start alike), so the rate goes with the symbols
// per input. Inputs a second of fuzz_lzh_unpack and fuzz_buffered_loop
// under the sanitizers on one core, from a grown corpus, inputs of up to
// 4 KB: up to 4 KB declared 2,000 each, up to 255 bytes 5,900 and 7,100,
// up to 127 bytes 7,900 and 9,300; at 127 bytes with inputs of up to 512
// bytes (scripts/fuzz.sh), 12,600 and 10,400. Enough for a match of any
// length and distance, the window's wrap (60 bytes in), and the edges of
// blocks of 64 bytes and more.
constexpr StreamBounds kShortStreams = {7, 5};
// Their blocks for the core in memory (BlockSizeOf): 64 to 319 bytes, so
// the edges fall inside the output and the stream, or a block holds all of
// it with room for the in-place loop.
constexpr size_t kShortBlockSpan = 256;

// The one target for long streams: up to 64 KB declared, past the model's
// rebuild after 32,455 symbols and a 32 KB output block, from a stream
// repeated to up to 32 KB, past an input block of 32 KB with the last copy.
// Some hundreds of inputs a second.
constexpr StreamBounds kLongStreams = {16, 13};
// Its blocks for the core in memory: 64 to 5,063 bytes, edges anywhere in
// outputs of kilobytes.
constexpr size_t kLongBlockSpan = 5000;

constexpr int32_t MaxDeclared(StreamBounds bounds) { return (int32_t{1} << bounds.declaredBits) - 1; }

struct StreamInput {
  int32_t declared = 0;
  std::vector<uint8_t> stream;
};

constexpr int kRepeatShift = 18;
constexpr size_t kRepeatUnit = 4;
static_assert(kLongStreams.declaredBits <= kRepeatShift && kRepeatShift + kLongStreams.repeatBits <= 31,
              "the fields of a positive value do not overlap");

// False when the input is too short to hold the declared size.
inline bool ReadStreamInput(const uint8_t* data, size_t size, StreamBounds bounds, StreamInput& in) {
  if (size < 4) return false;
  const uint32_t raw = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
  const auto value = static_cast<int32_t>(raw);
  const uint32_t declaredMask = (1u << bounds.declaredBits) - 1;
  const uint32_t repeatMask = (1u << bounds.repeatBits) - 1;
  in.declared = value > 0 ? static_cast<int32_t>(raw & declaredMask) : value;
  const size_t repeat = value > 0 ? (raw >> kRepeatShift) & repeatMask : 0;
  const uint8_t* payload = data + 4;
  const size_t payloadSize = size - 4;
  if (repeat == 0 || payloadSize == 0) {
    in.stream.assign(payload, payload + payloadSize);
    return true;
  }
  // The copies by doubling, then each one's first byte bumped: a few
  // library calls where one per copy cost as much as a decoding.
  const size_t target = repeat * kRepeatUnit;
  const size_t copies = target > payloadSize ? (target + payloadSize - 1) / payloadSize : 1;
  in.stream.resize(copies * payloadSize);
  uint8_t* out = in.stream.data();
  std::memcpy(out, payload, payloadSize);
  for (size_t filled = payloadSize; filled < in.stream.size(); filled *= 2)
    std::memcpy(out + filled, out, std::min(filled, in.stream.size() - filled));
  for (size_t c = 1; c < copies; ++c) out[c * payloadSize] = static_cast<uint8_t>(payload[0] + c);
  return true;
}

// A block size for the core in memory (DecodeMemoryStream) taken from the
// input: 64 bytes or more, below 64 + `span`, so over the corpus the block
// edges of the stream and of the output fall everywhere.
inline size_t BlockSizeOf(const uint8_t* data, size_t size, size_t span) {
  return 64 + (size * 37 + (size > 0 ? data[size - 1] : 0)) % span;
}

}  // namespace fuzzinput
