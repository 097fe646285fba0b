#include "row_compression.h"

#include <algorithm>
#include <chrono>
#include <numeric>

#include "compressor/hzl_compressor.h"
#include "platform/worker_threads.h"

void CompressRows(std::vector<CompressionJob>& jobs, unsigned threads,
                  const std::function<void(size_t job)>& done) {
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return jobs[a].raw->size() > jobs[b].raw->size(); });
  RunOnWorkers(
      order.size(), threads,
      [&](size_t k) {
        CompressionJob& job = jobs[order[k]];
        const auto start = std::chrono::steady_clock::now();
        job.packed = CompressToContainer(job.raw->data(), job.raw->size(), kBestLevel);
        job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      [&](size_t k) { done(order[k]); });
}
