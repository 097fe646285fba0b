// The buffered loop against the reference loop, both behind ExpandFile on
// the same file: the head with the input's declared size, then its stream,
// both read as stream_input.h says, so short inputs make streams of many
// 32 KB blocks and past the model's rebuilds.
//
// Checked on every input: the two runs give the same result, leave the same
// output file or none, byte for byte, the same buffer positions (ReadCursor,
// ReadFill, WriteCursor) and the same account of the stream
// (LzhLastStreamUse).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "buffered_io.h"
#include "file_expander.h"
#include "file_io.h"
#include "format/container_head.h"
#include "lzh_decoder.h"
#include "lzh_fast_decoder.h"
#include "stream_input.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

fs::path g_dir;

void RemoveScratch() {
  std::error_code ignored;
  fs::remove_all(g_dir, ignored);
}

const fs::path& ScratchDir() {
  if (g_dir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "hzl-fuzz-buffered-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    g_dir = pattern;
    std::atexit(RemoveScratch);
  }
  return g_dir;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  Check(f != nullptr);
  std::vector<uint8_t> bytes(static_cast<size_t>(fs::file_size(path)));
  Check(std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size());
  std::fclose(f);
  return bytes;
}

// The native operations without the flush to the disk, which changes nothing
// the expander can see.
void NoFlush(FileHandle) {}
FileOps MakeOps() {
  FileOps ops = NativeFileOps();
  ops.Flush = NoFlush;
  return ops;
}
const FileOps kOps = MakeOps();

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
  if (o.outputLeft) o.output = ReadAll(output);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzinput::StreamInput input;
  if (!fuzzinput::ReadStreamInput(data, size, input)) return 0;
  SetFileOpsForTesting(&kOps);
  const fs::path file = ScratchDir() / "in.hzl";
  {
    uint8_t head[ContainerHeadSize];
    StoreContainerHead(head, input.declared);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    Check(f != nullptr);
    Check(std::fwrite(head, 1, sizeof head, f) == sizeof head);
    Check(std::fwrite(input.stream.data(), 1, input.stream.size(), f) == input.stream.size());
    Check(std::fclose(f) == 0);
  }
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
