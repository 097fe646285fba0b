/*
 * Expands or tests a "!HZL" file. It checks the container head, then feeds the stream after it to
 * the block decoder in pieces, counting each decoded piece and optionally passing it on.
 * TestExpansion does the work. ExpandInMemory and TestInMemory wrap a file held in memory as a
 * MemoryBytes source, and the first collects the output and decides whether leftover bytes throw.
 */
#include "memory_expansion.h"

#include <algorithm>
#include <stdexcept>

#include "expander/memory_expander.h"
#include "format/container_head.h"

ExpansionCheck TestExpansion(const ByteSource& file, uint64_t at, uint64_t size, const std::string& what,
                             const ExpandedPiece& take) {
  uint8_t headBytes[ContainerHeadSize];
  ContainerHead head;
  // Checked before reading, so a file shorter than the head fails with the same message instead of
  // reading past `size`.
  if (size < ContainerHeadSize) throw std::runtime_error(what + " is no \"!HZL\" file");
  file.ReadAt(at, headBytes, ContainerHeadSize);
  if (!ParseContainerHead(headBytes, ContainerHeadSize, head)) throw std::runtime_error(what + " is no \"!HZL\" file");
  const uint64_t streamSize = size - ContainerHeadSize;
  uint64_t read = 0;
  const StreamBlockRead reader = [&](uint8_t* buffer, size_t count) {
    // Clamps each request to what is left of the stream, so the reader returns 0 at its end: with
    // 10 bytes left, a request of 4096 gives 10, then 0.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, streamSize - read));
    if (n > 0) file.ReadAt(at + ContainerHeadSize + read, buffer, n);
    read += n;
    return n;
  };
  ExpansionCheck check;
  const LzhResult result = DecodeStreamInBlocks(reader, head.declaredSize, [&](const uint8_t* first, const uint8_t* end) {
    // Counted even when `take` is empty, because the declared-size check below needs it.
    check.expanded += static_cast<uint64_t>(end - first);
    if (take && end > first) take(first, static_cast<size_t>(end - first));
  });
  if (result.error != ExpandError::kNone)
    throw std::runtime_error(what + ": " + ExpandErrorMessage(result.error, what, what));
  // Whatever the decoding did not use is extra, the byte it fetched ahead
  // included.
  check.trailing = streamSize - static_cast<uint64_t>(result.use.used);
  if (check.expanded != head.ExpandedSize())
    throw std::runtime_error(what + ": expands to " + std::to_string(check.expanded) + " bytes, not the " +
                             std::to_string(head.ExpandedSize()) + " its head declares");
  return check;
}

std::vector<uint8_t> ExpandInMemory(const std::vector<uint8_t>& file, const std::string& what, size_t* trailing) {
  std::vector<uint8_t> out;
  const MemoryBytes bytes(file);
  const ExpansionCheck check =
      TestExpansion(bytes, 0, file.size(), what, [&](const uint8_t* d, size_t n) { out.insert(out.end(), d, d + n); });
  // With `trailing`, leftover bytes are reported instead of thrown.
  if (trailing) *trailing = static_cast<size_t>(check.trailing);
  if (check.trailing > 0 && !trailing) throw std::runtime_error(TrailingText(what, check.trailing));
  return out;
}

ExpansionCheck TestInMemory(const std::vector<uint8_t>& file, const std::string& what) {
  return TestExpansion(MemoryBytes(file), 0, file.size(), what);
}

std::string TrailingText(const std::string& what, uint64_t trailing) {
  // A count of 1 gives "1 byte" and 2 gives "2 bytes".
  return what + ": " + std::to_string(trailing) + (trailing == 1 ? " byte" : " bytes") +
         " after the end of the compressed data";
}
