#pragma once
// Streams built bit by bit, sound or deliberately broken, and the "!HZL"
// container around them.

#include <cstddef>
#include <cstdint>

#include "format/huffman_model.h"
#include "support/file_bytes.h"

namespace hzltest {

// Writes a stream the way a compressor would: each symbol's current code from
// its own copy of the model, which it then updates; matches add the position
// code. Bits() writes anything at all, so a test can break a stream where it
// chooses. Finish() pads the last byte with zero bits.
class StreamWriter {
 public:
  StreamWriter();
  void Literal(uint8_t byte);
  void Match(int length, int position);
  void Bits(uint32_t bits, int count);
  Bytes Finish() const;
  size_t BitCount() const { return bitCount_; }

 private:
  void Symbol(int symbol);
  HuffmanModel model_;
  Bytes bytes_;
  size_t bitCount_ = 0;
};

// "!HZL", the declared size little-endian, then the stream: any size, a
// negative one included.
Bytes Container(int32_t declaredSize, const Bytes& stream);

}  // namespace hzltest
