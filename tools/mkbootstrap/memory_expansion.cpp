#include "memory_expansion.h"

#include <stdexcept>

#include "expander/memory_expander.h"
#include "format/container_head.h"

std::vector<uint8_t> ExpandInMemory(const std::vector<uint8_t>& file, const std::string& what, size_t* trailing) {
  ContainerHead head;
  if (!ParseContainerHead(file.data(), file.size(), head))
    throw std::runtime_error(what + " is no \"!HZL\" file");
  std::vector<uint8_t> out;
  out.reserve(head.ExpandedSize());
  const size_t streamSize = file.size() - ContainerHeadSize;
  const LzhResult result = DecodeMemoryStream(file.data() + ContainerHeadSize, streamSize, head.declaredSize, out);
  if (result.error != ExpandError::kNone) throw std::runtime_error(what + ": " + ExpandErrorMessage(result.error, what, what));
  // Whatever the decoding did not use is extra, the byte it fetched ahead
  // included.
  const size_t extra = streamSize - static_cast<size_t>(result.use.used);
  if (trailing) *trailing = extra;
  if (extra > 0 && !trailing) {
    throw std::runtime_error(what + ": " + std::to_string(extra) + (extra == 1 ? " byte" : " bytes") +
                             " after the end of the compressed data (damaged?)");
  }
  return out;
}
