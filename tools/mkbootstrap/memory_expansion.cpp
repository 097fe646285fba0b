#include "memory_expansion.h"

#include <stdexcept>

#include "expander/memory_expander.h"
#include "format/container_head.h"

namespace {

// Runs the decoding core over `file` into `out` (nullptr: counted only);
// what expanded and what was left over, or an exception naming `what`.
ExpansionCheck Expand(const std::vector<uint8_t>& file, const std::string& what, std::vector<uint8_t>* out) {
  ContainerHead head;
  if (!ParseContainerHead(file.data(), file.size(), head))
    throw std::runtime_error(what + " is no \"!HZL\" file");
  const uint8_t* stream = file.data() + ContainerHeadSize;
  const size_t streamSize = file.size() - ContainerHeadSize;
  ExpansionCheck check;
  LzhResult result;
  if (out) {
    out->reserve(head.ExpandedSize());
    result = DecodeMemoryStream(stream, streamSize, head.declaredSize, *out);
    check.expanded = out->size();
  } else {
    result = TestMemoryStream(stream, streamSize, head.declaredSize, check.expanded);
  }
  if (result.error != ExpandError::kNone)
    throw std::runtime_error(what + ": " + ExpandErrorMessage(result.error, what, what));
  // Whatever the decoding did not use is extra, the byte it fetched ahead
  // included.
  check.trailing = streamSize - static_cast<size_t>(result.use.used);
  if (check.expanded != head.ExpandedSize())
    throw std::runtime_error(what + ": expands to " + std::to_string(check.expanded) + " bytes, not the " +
                             std::to_string(head.ExpandedSize()) + " its head declares");
  return check;
}

}  // namespace

std::vector<uint8_t> ExpandInMemory(const std::vector<uint8_t>& file, const std::string& what, size_t* trailing) {
  std::vector<uint8_t> out;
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
