// ExpandFile over arbitrary files, held in memory (memory_files.h). Each
// input is the compressed file; it is expanded into the output file. A head
// that declares more than 127 bytes (stream_input.h, kShortStreams) has its
// size cut to its low 7 bits before the file is handed over: an input's time
// goes with the symbols decoded, and with sizes as they come the corpus
// grows towards files that decode to kilobytes (4,300 inputs a second from
// files of up to 512 bytes, and falling, where with the cut it runs some
// 17,000 under the sanitizers on one core; files of up to 36,000 bytes ran
// 240). Every other head is left as it is; longer outputs are
// fuzz_long_streams's.
//
// Checked on every input: the result is 1 or -1; no handle is left open; on
// -1 no output file is left; on 1 the output holds exactly max(declared
// size, 0) bytes, and they are what the decoding core makes of the bytes
// after the head in memory (in blocks of a size taken from the input, so
// their edges fall anywhere); on -1 with a good head, the core fails on
// them too. The input file is never changed. ExpandFile runs the loop over
// its own buffers; its account of the stream (LzhLastStreamUse) is the one
// the core gives in memory.
//
// The 32 KB block edges of the expander's buffers take long streams:
// fuzz_long_streams reaches them from short inputs.
#include <cstdint>
#include <cstring>
#include <vector>

#include "expander/file_expander.h"
#include "expander/lzh_decoder.h"
#include "expander/memory_expander.h"
#include "format/container_head.h"
#include "memory_files.h"
#include "stream_input.h"

namespace {

using memfiles::Check;

bool NoHandleOpen() {
  for (const memfiles::Open& o : memfiles::g_open)
    if (o.file) return false;
  return true;
}

constexpr int32_t kMaxDeclared = fuzzinput::MaxDeclared(fuzzinput::kShortStreams);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static std::vector<uint8_t> file;
  file.assign(input, input + size);
  ContainerHead head;
  const bool goodHead = ParseContainerHead(file.data(), size, head);
  if (goodHead && head.declaredSize > kMaxDeclared) {
    head.declaredSize &= kMaxDeclared;
    StoreContainerHead(file.data(), head.declaredSize);
  }
  const uint8_t* data = file.data();

  memfiles::Reset(data, size);
  ExpanderInputName = memfiles::Input().name;
  ExpanderOutputName = memfiles::Output().name;
  const int32_t result = ExpandFile();
  Check(result == 1 || result == -1);
  Check(NoHandleOpen());
  const LzhStreamUse fileUse = LzhLastStreamUse();

  const std::vector<uint8_t>& after = memfiles::Input().bytes;
  Check(memfiles::Input().exists && after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));

  if (!goodHead) Check(result == -1);
  if (result == -1) {
    Check(!memfiles::Output().exists);
    if (!goodHead) return 0;
  }

  static std::vector<uint8_t> decoded;
  decoded.clear();
  const size_t block = fuzzinput::BlockSizeOf(input, size, fuzzinput::kShortBlockSpan);
  const LzhResult memory =
      DecodeMemoryStream(data + ContainerHeadSize, size - ContainerHeadSize, head.declaredSize, decoded, block);
  Check((memory.error == ExpandError::kNone) == (result == 1));
  if (result == 1) {
    const std::vector<uint8_t>& written = memfiles::Output().bytes;
    Check(written.size() == static_cast<size_t>(head.declaredSize > 0 ? head.declaredSize : 0));
    Check(decoded == written);
    Check(fileUse.delivered == memory.use.delivered && fileUse.used == memory.use.used);
  } else {
    Check(memory.error == ExpandError::kTruncated);
  }
  return 0;
}
