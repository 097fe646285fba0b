// ExpandFile over arbitrary files. Each input is written to a scratch file
// and expanded into another.
//
// Checked on every input: the result is 1 or -1; on -1 no output file is
// left; on 1 the output holds exactly max(declared size, 0) bytes, and they
// are what the decoder makes of the bytes after the head when fed from
// memory; on -1 with a good head, decoding from memory fails too. The input
// file is never changed. ExpandFile runs the buffered loop; its account of
// the stream (LzhLastStreamUse) is the one the memory decoding gives.
//
// Files of more than one 32 KB block reach the buffered loop's block edges:
// the campaign (scripts/fuzz.sh) lets this target's inputs grow that long,
// and the seeds include such files; fuzz_buffered_loop reaches them from
// short inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "expander/file_expander.h"
#include "platform/file_io.h"
#include "format/container_head.h"
#include "expander/lzh_decoder.h"
#include "expander/lzh_exceptions.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;
using fuzzfiles::Check;
using fuzzfiles::ReadAll;
using fuzzfiles::ScratchDir;

const uint8_t* g_stream = nullptr;
size_t g_streamSize = 0;
size_t g_next = 0;
std::vector<uint8_t> g_decoded;
size_t g_decodedSize = 0;

void MemorySource(uint8_t* buffer, uint16_t, uint16_t& actual) {
  actual = 0;
  if (g_next < g_streamSize) {
    buffer[0] = g_stream[g_next++];
    actual = 1;
  }
}

void MemorySink(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  Check(count == 1);
  if (g_decodedSize == g_decoded.size()) g_decoded.resize(2 * g_decoded.size() + 65536);
  g_decoded.data()[g_decodedSize++] = buffer[0];
  actual = count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfiles::UseFilesWithoutFlush();
  const fs::path input = ScratchDir() / "in.hzl";
  const fs::path output = ScratchDir() / "out.bin";
  fuzzfiles::WriteAll(input, {{data, size}});
  std::error_code ignored;
  fs::remove(output, ignored);

  ExpanderInputName = input.string();
  ExpanderOutputName = output.string();
  const int32_t result = ExpandFile();
  Check(result == 1 || result == -1);
  const LzhStreamUse bufferedUse = LzhLastStreamUse();

  const std::vector<uint8_t> after = ReadAll(input);
  Check(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));

  ContainerHead head;
  const bool goodHead = ParseContainerHead(data, size, head);
  if (!goodHead) {
    Check(result == -1);
  }
  if (result == -1) {
    Check(!fs::exists(output));
    if (!goodHead) return 0;
  }

  const int32_t declared = head.declaredSize;
  g_stream = data + ContainerHeadSize;
  g_streamSize = size - ContainerHeadSize;
  g_next = 0;
  g_decodedSize = 0;
  bool decoded = true;
  try {
    LzhUnpack(declared, MemorySource, MemorySink);
  } catch (const ElzhException&) {
    decoded = false;
  }
  Check(decoded == (result == 1));
  if (result == 1) {
    const std::vector<uint8_t> written = ReadAll(output);
    Check(written.size() == static_cast<size_t>(declared > 0 ? declared : 0));
    Check(g_decodedSize == written.size());
    Check(written.empty() || std::memcmp(written.data(), g_decoded.data(), written.size()) == 0);
    Check(bufferedUse.delivered == LzhLastStreamUse().delivered && bufferedUse.used == LzhLastStreamUse().used);
  }
  return 0;
}
