/*
 * Backs AllocatorRecorder with two functions installed as the working memory's block allocator.
 * Both reach the recorder currently installed and update its call counters, its list of live
 * blocks and its recorded sizes. Blocks come from malloc and go back through free.
 */
#include "support/allocator_recorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hzltest {

struct AllocatorRecorderAccess {
  static void* Allocate(std::size_t size) {
    AllocatorRecorder& r = AllocatorRecorder::Installed();
    // The call counter is 1-based and counts failed calls too, so failAllocateAt = 3 makes the
    // third call return null. The default 0 never matches.
    if (++r.allocateCalls_ == r.faults_.failAllocateAt) return nullptr;
    void* block = std::malloc(size);
    if (!block) return nullptr;
    // Every byte of a new block holds the fill value, so a reader of unset memory sees it.
    std::memset(block, r.faults_.fill, size);
    r.live_.push_back(block);
    r.sizes_.push_back(size);
    ++r.allocations_;
    return block;
  }
  static bool Release(void* block) {
    AllocatorRecorder& r = AllocatorRecorder::Installed();
    ++r.releaseCalls_;
    auto it = std::find(r.live_.begin(), r.live_.end(), block);
    if (it == r.live_.end()) return false;  // not ours, or released twice
    r.live_.erase(it);
    std::free(block);
    ++r.releases_;
    // The block is already freed when a chosen call reports failure; the failure is reported for
    // the release call numbered failReleaseAt.
    return r.releaseCalls_ != r.faults_.failReleaseAt;
  }
};

namespace {
const BlockAllocator kRecordingAllocator = {AllocatorRecorderAccess::Allocate, AllocatorRecorderAccess::Release};
}  // namespace

AllocatorRecorder::AllocatorRecorder(AllocatorFaults faults) : InstalledSeam(kRecordingAllocator), faults_(faults) {}

AllocatorRecorder::~AllocatorRecorder() {
  // Frees any block never released, so a test that leaks does not leak past the recorder's
  // lifetime.
  for (void* block : live_) std::free(block);
}

}  // namespace hzltest
