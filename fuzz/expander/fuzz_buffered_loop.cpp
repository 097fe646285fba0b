// The buffered loop against the reference loop, both behind ExpandFile on
// the same file: the head with the input's declared size, then its stream,
// both read as stream_input.h says, so short inputs make streams of many
// 32 KB blocks and past the model's rebuilds.
//
// Checked on every input: the two runs give the same result, leave the same
// output file or none, byte for byte, the same buffer positions (ReadCursor,
// ReadFill, WriteCursor) and the same account of the stream
// (LzhLastStreamUse).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "expander/buffered_io.h"
#include "expander/file_expander.h"
#include "platform/file_io.h"
#include "format/container_head.h"
#include "expander/lzh_decoder.h"
#include "expander/lzh_fast_decoder.h"
#include "scratch_files.h"
#include "stream_input.h"

namespace {

namespace fs = std::filesystem;

using fuzzfiles::Check;
using fuzzfiles::ScratchDir;

struct Outcome {
  int32_t result = 0;
  bool outputLeft = false;
  std::vector<uint8_t> output;
  uint16_t readCursor = 0;
  int32_t readFill = 0;
  uint16_t writeCursor = 0;
  LzhStreamUse use;
};

Outcome Expand(bool buffered) {
  const fs::path output = ScratchDir() / "out.bin";
  std::error_code ignored;
  fs::remove(output, ignored);
  SetBufferedFastPathEnabled(buffered);
  Outcome o;
  o.result = ExpandFile();
  SetBufferedFastPathEnabled(true);
  o.use = LzhLastStreamUse();
  o.readCursor = ReadCursor;
  o.readFill = ReadFill;
  o.writeCursor = WriteCursor;
  o.outputLeft = fs::exists(output);
  if (o.outputLeft) o.output = fuzzfiles::ReadAll(output);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzinput::StreamInput input;
  if (!fuzzinput::ReadStreamInput(data, size, input)) return 0;
  fuzzfiles::UseFilesWithoutFlush();
  const fs::path file = ScratchDir() / "in.hzl";
  uint8_t head[ContainerHeadSize];
  StoreContainerHead(head, input.declared);
  fuzzfiles::WriteAll(file, {{head, sizeof head}, {input.stream.data(), input.stream.size()}});
  ExpanderInputName = file.string();
  ExpanderOutputName = (ScratchDir() / "out.bin").string();

  const Outcome reference = Expand(false);
  const Outcome buffered = Expand(true);
  Check(reference.result == buffered.result);
  Check(reference.outputLeft == buffered.outputLeft);
  Check(reference.output == buffered.output);
  Check(reference.readCursor == buffered.readCursor && reference.readFill == buffered.readFill &&
        reference.writeCursor == buffered.writeCursor);
  Check(reference.use.delivered == buffered.use.delivered && reference.use.used == buffered.use.used);
  if (buffered.result == 1) Check(buffered.output.size() == static_cast<size_t>(input.declared > 0 ? input.declared : 0));
  return 0;
}
