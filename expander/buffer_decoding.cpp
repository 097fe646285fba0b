/*
 * Lets the decoding core work in place on the file expander's own input and output buffers,
 * reading and setting the same 1-based ReadCursor, ReadFill and WriteCursor the buffered callbacks
 * use. BufferedRead is called only when a request finds the input block used up, and BufferedWrite
 * only when a byte finds the output block full, so the cursors stay in step with the
 * byte-at-a-time path.
 */
#include "buffer_decoding.h"

#include "buffered_io.h"
#include "file_expander.h"
#include "lzh_core.h"

namespace {

struct BufferInput {
  static constexpr bool kBlocks = true;
  bool Fetch(uint8_t& byte) const {
    uint16_t actual = 0;
    BufferedRead(&byte, 1, actual);
    return actual == 1;
  }
  const uint8_t* Block() const { return ExpanderInputBuffer; }
  int32_t Fill() const { return ReadFill; }
  // ReadCursor is 1-based, so a cursor of 1 means no byte served yet and Taken 0.
  uint32_t Taken() const { return ReadCursor - 1u; }
  void SetTaken(uint32_t n) const { ReadCursor = static_cast<uint16_t>(n + 1); }
};

struct BufferOutput {
  static constexpr bool kBlocks = true;
  uint8_t* Begin() const { return ExpanderOutputBuffer; }
  uint8_t* End() const { return ExpanderOutputBuffer + IoBlockSize; }
  uint8_t* Start() const { return ExpanderOutputBuffer + (WriteCursor - 1); }
  uint8_t* Overflow(uint8_t* next, uint8_t byte) const {
    Finish(next);
    uint16_t taken = 0;
    BufferedWrite(&byte, 1, taken);
    return Start();
  }
  void Finish(uint8_t* next) const { WriteCursor = static_cast<uint16_t>(next - ExpanderOutputBuffer + 1); }
};

}  // namespace

LzhResult DecodeExpanderBuffers(int32_t declaredSize) {
  BufferInput in;
  BufferOutput out;
  return LzhDecode(declaredSize, in, out);
}
