#pragma once
// How the decoder targets read a fuzz input: the declared size and a stream
// that may be much longer than the input, so short inputs reach the states
// that take many symbols (the model's rebuild after 32,455 of them, the
// buffered loop's 32 KB block edges, distances across the whole window).
//
// Bytes 0..3, little-endian: a value of 0 or less is the declared size as it
// is; a positive one holds the declared size in its low 16 bits (up to 64 KB:
// past the model's rebuild after 32,455 symbols and a 32 KB output block)
// and a repeat count in the 13 bits from bit 18 on (bits 16 and 17 say
// nothing). The rest is the stream; with a repeat count r > 0 it is repeated
// until it is at least r * 4 bytes long (up to 32 KB, past an input block of
// 32 KB with the last copy), each copy's first byte bumped by its number so
// the copies do not decode alike.
//
// An input's time is the symbols decoded, a few per stream byte until the
// declared size is reached, two or three decodings per input. Bounded so, a
// target runs some 200 to 300 inputs a second under the sanitizers on a
// busy machine, where up to 256 KB of output from 128 KB of stream held it
// to 7 to 50.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzinput {

struct StreamInput {
  int32_t declared = 0;
  std::vector<uint8_t> stream;
};

constexpr int kDeclaredBits = 16;
constexpr uint32_t kDeclaredMask = (1u << kDeclaredBits) - 1;
constexpr int kRepeatShift = 18;
constexpr size_t kRepeatUnit = 4;

// False when the input is too short to hold the declared size.
inline bool ReadStreamInput(const uint8_t* data, size_t size, StreamInput& in) {
  if (size < 4) return false;
  const uint32_t raw = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
  const auto value = static_cast<int32_t>(raw);
  in.declared = value > 0 ? static_cast<int32_t>(raw & kDeclaredMask) : value;
  const size_t repeat = value > 0 ? raw >> kRepeatShift : 0;
  const uint8_t* payload = data + 4;
  const size_t payloadSize = size - 4;
  in.stream.assign(payload, payload + payloadSize);
  if (repeat > 0 && payloadSize > 0) {
    const size_t target = repeat * kRepeatUnit;
    for (uint8_t bump = 1; in.stream.size() < target; ++bump) {
      const size_t at = in.stream.size();
      in.stream.insert(in.stream.end(), payload, payload + payloadSize);
      in.stream[at] = static_cast<uint8_t>(in.stream[at] + bump);
    }
  }
  return true;
}

}  // namespace fuzzinput
