#include "row_compression.h"

#include <algorithm>
#include <chrono>
#include <numeric>

#include "compressor/hzl_compressor.h"
#include "platform/worker_threads.h"

namespace {

// One parse of one row, and what it gave.
struct ParseTask {
  size_t job;
  int parse;
  std::vector<uint8_t> out;
  double seconds = 0;
};

}  // namespace

void CompressRows(std::vector<CompressionJob>& jobs, unsigned threads,
                  const std::function<void(size_t job)>& done, int level,
                  const std::function<void(uint64_t bytes)>& advanced) {
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return jobs[a].raw->size() > jobs[b].raw->size(); });
  const int parses = ParseCount(level);
  std::vector<ParseTask> tasks;
  std::vector<size_t> firstTask(jobs.size());
  std::vector<int> pending(jobs.size(), parses);
  for (size_t j : order) {
    firstTask[j] = tasks.size();
    for (int p = 0; p < parses; ++p) tasks.push_back({j, p, {}, 0});
  }
  RunOnWorkers(
      tasks.size(), threads,
      [&](size_t k) {
        ParseTask& task = tasks[k];
        const std::vector<uint8_t>& raw = *jobs[task.job].raw;
        const auto start = std::chrono::steady_clock::now();
        size_t reported = 0;
        CompressProgress progress;
        if (advanced) {
          progress = [&](size_t through, size_t) {
            if (through <= reported) return;
            advanced(through - reported);
            reported = through;
          };
        }
        task.out = CompressOneParse(raw.data(), raw.size(), level, task.parse, progress);
        if (advanced && raw.size() > reported) advanced(raw.size() - reported);
        task.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      [&](size_t k) {
        const size_t j = tasks[k].job;
        if (--pending[j] > 0) return;
        // All parses of the row are in: keep the one CompressToContainer
        // would keep, taking them in its order.
        CompressionJob& job = jobs[j];
        job.packed.clear();
        job.seconds = 0;
        for (size_t t = firstTask[j]; t < firstTask[j] + static_cast<size_t>(parses); ++t) {
          if (ReplacesKeptParse(tasks[t].out, job.packed)) job.packed.swap(tasks[t].out);
          job.seconds += tasks[t].seconds;
          std::vector<uint8_t>().swap(tasks[t].out);
        }
        done(j);
      });
}
