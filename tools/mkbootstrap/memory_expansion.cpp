#include "memory_expansion.h"

#include <stdexcept>

#include "format/container_head.h"
#include "expander/lzh_decoder.h"

namespace {

// The stream and the output of the one expansion in progress.
const uint8_t* g_stream = nullptr;
size_t g_streamSize = 0;
size_t g_streamPos = 0;
std::vector<uint8_t>* g_output = nullptr;

void MemorySource(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  size_t n = 0;
  while (n < count && g_streamPos < g_streamSize) buffer[n++] = g_stream[g_streamPos++];
  actual = static_cast<uint16_t>(n);
}

void MemorySink(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  g_output->insert(g_output->end(), buffer, buffer + count);
  actual = count;
}

// Clears the file-scope state on every way out.
struct ExpansionScope {
  ExpansionScope(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    g_stream = file.data() + ContainerHeadSize;
    g_streamSize = file.size() - ContainerHeadSize;
    g_streamPos = 0;
    g_output = &out;
  }
  ~ExpansionScope() {
    g_stream = nullptr;
    g_streamSize = g_streamPos = 0;
    g_output = nullptr;
  }
};

}  // namespace

std::vector<uint8_t> ExpandInMemory(const std::vector<uint8_t>& file, const std::string& what, size_t* trailing) {
  ContainerHead head;
  if (!ParseContainerHead(file.data(), file.size(), head))
    throw std::runtime_error(what + " is no \"!HZL\" file");
  std::vector<uint8_t> out;
  out.reserve(head.ExpandedSize());
  try {
    ExpansionScope scope(file, out);
    LzhUnpack(head.declaredSize, MemorySource, MemorySink);
    // Whatever the decoding did not use is extra, the byte it fetched ahead
    // included.
    const size_t extra = g_streamSize - static_cast<size_t>(LzhLastStreamUse().used);
    if (trailing) *trailing = extra;
    if (extra > 0 && !trailing) {
      throw std::runtime_error(what + ": " + std::to_string(extra) + (extra == 1 ? " byte" : " bytes") +
                               " after the end of the compressed data (damaged?)");
    }
  } catch (const std::runtime_error&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(what + ": " + e.what());
  }
  return out;
}
