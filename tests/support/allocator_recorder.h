#pragma once
// Block allocator recorder: counts blocks, fills each new block with a byte
// of its choice (so a reader of unset memory sees something definite), and
// can fail one chosen allocation or release. A "failed" release still frees
// the block so nothing leaks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "expander/working_memory.h"
#include "support/installed_seam.h"

namespace hzltest {

struct AllocatorFaults {
  int failAllocateAt = 0;  // 1-based number of the Allocate call to fail; 0: none
  int failReleaseAt = 0;   // 1-based number of the Release call to report failure
  uint8_t fill = 0xA5;
};

// Installs itself as the working memory's allocator for its lifetime.
class AllocatorRecorder : public InstalledSeam<AllocatorRecorder, BlockAllocator, SetBlockAllocatorForTesting> {
 public:
  explicit AllocatorRecorder(AllocatorFaults faults = {});
  ~AllocatorRecorder();

  int Allocations() const { return allocations_; }  // successful ones
  int Releases() const { return releases_; }
  int Live() const { return static_cast<int>(live_.size()); }
  const std::vector<std::size_t>& Sizes() const { return sizes_; }

 private:
  friend struct AllocatorRecorderAccess;
  AllocatorFaults faults_;
  int allocateCalls_ = 0;
  int releaseCalls_ = 0;
  int allocations_ = 0;
  int releases_ = 0;
  std::vector<void*> live_;
  std::vector<std::size_t> sizes_;
};

}  // namespace hzltest
