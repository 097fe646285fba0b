#include "memory_expansion.h"

#include <stdexcept>

#include "format/container_head.h"
#include "expander/lzh_decoder.h"

namespace {

// The stream and the output of the one expansion in progress.
const uint8_t* g_stream = nullptr;
size_t g_streamSize = 0;
size_t g_streamPos = 0;
std::vector<uint8_t>* g_output = nullptr;  // nullptr: the bytes are only counted
uint64_t g_outputCount = 0;

void MemorySource(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  size_t n = 0;
  while (n < count && g_streamPos < g_streamSize) buffer[n++] = g_stream[g_streamPos++];
  actual = static_cast<uint16_t>(n);
}

void MemorySink(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  if (g_output) g_output->insert(g_output->end(), buffer, buffer + count);
  g_outputCount += count;
  actual = count;
}

// Clears the file-scope state on every way out.
struct ExpansionScope {
  ExpansionScope(const std::vector<uint8_t>& file, std::vector<uint8_t>* out) {
    g_stream = file.data() + ContainerHeadSize;
    g_streamSize = file.size() - ContainerHeadSize;
    g_streamPos = 0;
    g_output = out;
    g_outputCount = 0;
  }
  ~ExpansionScope() {
    g_stream = nullptr;
    g_streamSize = g_streamPos = 0;
    g_output = nullptr;
    g_outputCount = 0;
  }
};

// Runs the decoder over `file` into `out` (nullptr: counted only); what
// expanded and what was left over, or an exception naming `what`.
ExpansionCheck Expand(const std::vector<uint8_t>& file, const std::string& what, std::vector<uint8_t>* out) {
  ContainerHead head;
  if (!ParseContainerHead(file.data(), file.size(), head))
    throw std::runtime_error(what + " is no \"!HZL\" file");
  ExpansionCheck check;
  try {
    ExpansionScope scope(file, out);
    LzhUnpack(head.declaredSize, MemorySource, MemorySink);
    // Whatever the decoding did not use is extra, the byte it fetched ahead
    // included.
    check.trailing = g_streamSize - static_cast<size_t>(LzhLastStreamUse().used);
    check.expanded = g_outputCount;
  } catch (const std::exception& e) {
    throw std::runtime_error(what + ": " + e.what());
  }
  if (check.expanded != head.ExpandedSize())
    throw std::runtime_error(what + ": expands to " + std::to_string(check.expanded) + " bytes, not the " +
                             std::to_string(head.ExpandedSize()) + " its head declares");
  return check;
}

}  // namespace

std::vector<uint8_t> ExpandInMemory(const std::vector<uint8_t>& file, const std::string& what, size_t* trailing) {
  ContainerHead head;
  std::vector<uint8_t> out;
  if (ParseContainerHead(file.data(), file.size(), head)) out.reserve(head.ExpandedSize());
  const ExpansionCheck check = Expand(file, what, &out);
  if (trailing) *trailing = check.trailing;
  if (check.trailing > 0 && !trailing) throw std::runtime_error(TrailingText(what, check.trailing));
  return out;
}

ExpansionCheck TestInMemory(const std::vector<uint8_t>& file, const std::string& what) {
  return Expand(file, what, nullptr);
}

std::string TrailingText(const std::string& what, size_t trailing) {
  return what + ": " + std::to_string(trailing) + (trailing == 1 ? " byte" : " bytes") +
         " after the end of the compressed data";
}
