#pragma once
// The loop over the expander's buffers against the byte-at-a-time loop
// through the callbacks, both behind ExpandFile on the same file (held in
// memory, memory_files.h), and the decoding core in memory with blocks of
// its own size: the head with the input's declared size, then its stream,
// both read as stream_input.h says within the target's bounds.
//
// Checked on every input: the two ExpandFile runs give the same result,
// leave the same output file or none, byte for byte, the same buffer
// positions (ReadCursor, ReadFill, WriteCursor) and the same account of the
// stream (LzhLastStreamUse); the core in memory, its input and output cut
// into blocks of 64 bytes or more (a size taken from the input, so the
// block edges fall everywhere), finishes or fails with it, and gives the
// same bytes and the same account.
//
// Shared by fuzz_buffered_loop (short streams, fast) and fuzz_long_streams
// (the states only long streams reach, slow).

#include <cstdint>
#include <cstring>
#include <vector>

#include "expander/buffered_io.h"
#include "expander/file_expander.h"
#include "expander/lzh_decoder.h"
#include "expander/lzh_fast_decoder.h"
#include "expander/memory_expander.h"
#include "format/container_head.h"
#include "memory_files.h"
#include "stream_input.h"

namespace bufferedloop {

struct Outcome {
  int32_t result = 0;
  bool outputLeft = false;
  std::vector<uint8_t> output;
  uint16_t readCursor = 0;
  int32_t readFill = 0;
  uint16_t writeCursor = 0;
  LzhStreamUse use;
};

inline void Expand(bool buffered, const std::vector<uint8_t>& file, Outcome& o) {
  memfiles::Reset(file.data(), file.size());
  SetBufferedFastPathEnabled(buffered);
  o.result = ExpandFile();
  SetBufferedFastPathEnabled(true);
  o.use = LzhLastStreamUse();
  o.readCursor = ReadCursor;
  o.readFill = ReadFill;
  o.writeCursor = WriteCursor;
  o.outputLeft = memfiles::Output().exists;
  o.output.swap(memfiles::Output().bytes);
}

// Runs the three decodings of one input and checks them against each other;
// `blockSpan` bounds the core's block sizes (stream_input.h, BlockSizeOf).
inline void CompareLoops(const uint8_t* data, size_t size, fuzzinput::StreamBounds bounds, size_t blockSpan) {
  using memfiles::Check;
  static fuzzinput::StreamInput input;
  if (!fuzzinput::ReadStreamInput(data, size, bounds, input)) return;
  static std::vector<uint8_t> file;
  file.assign(ContainerHeadSize, 0);
  StoreContainerHead(file.data(), input.declared);
  file.insert(file.end(), input.stream.begin(), input.stream.end());
  ExpanderInputName = memfiles::Input().name;
  ExpanderOutputName = memfiles::Output().name;

  static Outcome reference;
  static Outcome buffered;
  Expand(false, file, reference);
  Expand(true, file, buffered);
  Check(reference.result == buffered.result);
  Check(reference.outputLeft == buffered.outputLeft);
  Check(reference.output == buffered.output);
  Check(reference.readCursor == buffered.readCursor && reference.readFill == buffered.readFill &&
        reference.writeCursor == buffered.writeCursor);
  Check(reference.use.delivered == buffered.use.delivered && reference.use.used == buffered.use.used);
  if (buffered.result == 1) Check(buffered.output.size() == static_cast<size_t>(input.declared > 0 ? input.declared : 0));

  static std::vector<uint8_t> decoded;
  decoded.clear();
  const size_t block = fuzzinput::BlockSizeOf(data, size, blockSpan);
  const LzhResult memory = DecodeMemoryStream(input.stream.data(), input.stream.size(), input.declared, decoded, block);
  Check((memory.error == ExpandError::kNone) == (buffered.result == 1));
  if (buffered.result == 1) {
    Check(decoded == buffered.output);
    Check(memory.use.delivered == buffered.use.delivered && memory.use.used == buffered.use.used);
  }
}

}  // namespace bufferedloop
