/*
 * Spreads the parses of every row over worker threads and keeps one store per row. CompressRows
 * turns each job into ParseCount(level) tasks, largest rows first. The first callback runs one
 * parse into a store of its own. The second callback runs once per finished task and picks the
 * row's kept parse once its last parse is in.
 */
#include "row_compression.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>

#include "platform/threads/worker_threads.h"

namespace {

// The compressor's input read from a row in pieces, in order.
class PieceSource : public CompressSource {
 public:
  PieceSource(const ByteSource& bytes, uint64_t size) : bytes_(bytes), size_(size) {}
  // Never reads past the row's size: at 100 of 150 bytes, a request for 64 gives 50, and any later
  // one gives 0.
  size_t Read(uint8_t* buffer, size_t count) override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, size_ - at_));
    bytes_.ReadAt(at_, buffer, n);
    at_ += n;
    return n;
  }
  void Rewind() override { at_ = 0; }

 private:
  const ByteSource& bytes_;
  uint64_t size_;
  uint64_t at_ = 0;
};

// One parse of one row, and what it gave.
struct ParseTask {
  size_t job;
  int parse;
  std::unique_ptr<PackedStore> out;
  double seconds = 0;
};

}  // namespace

void CompressRows(std::vector<CompressionJob>& jobs, unsigned threads, const PackedStoreMaker& makeStore,
                  const std::function<void(size_t job)>& done, int level,
                  const std::function<void(uint64_t bytes)>& advanced) {
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // stable_sort keeps rows of equal size in job order. A row's tasks sit next to each other,
  // starting at firstTask[j].
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].size > jobs[b].size; });
  const int parses = ParseCount(level);
  std::vector<ParseTask> tasks;
  std::vector<size_t> firstTask(jobs.size());
  std::vector<int> pending(jobs.size(), parses);
  for (size_t j : order) {
    firstTask[j] = tasks.size();
    for (int p = 0; p < parses; ++p) tasks.push_back({j, p, nullptr, 0});
  }
  RunOnWorkers(
      tasks.size(), threads,
      [&](size_t k) {
        ParseTask& task = tasks[k];
        const CompressionJob& job = jobs[task.job];
        const auto start = std::chrono::steady_clock::now();
        uint64_t reported = 0;
        CompressProgress progress;
        if (advanced) {
          // The compressor reports positions through the row. Only the growth since the last
          // report is passed on, so a repeated or lower position adds nothing.
          progress = [&](size_t through, size_t) {
            if (through <= reported) return;
            advanced(through - reported);
            reported = through;
          };
        }
        const std::unique_ptr<ByteSource> raw = job.open();
        PieceSource source(*raw, job.size);
        std::unique_ptr<PackedStore> out = makeStore(task.job, task.parse);
        CompressOneParse(source, job.size, level, task.parse, *out, progress);
        out->Finish();
        task.out = std::move(out);
        // Bytes the compressor never reported are added at the end, so each parse adds exactly its
        // row's size in all.
        if (advanced && job.size > reported) advanced(job.size - reported);
        task.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      [&](size_t k) {
        const size_t j = tasks[k].job;
        // pending counts the row's parses still running; only the last one to finish makes the
        // choice below.
        if (--pending[j] > 0) return;
        // All parses of the row are in: keep the one CompressToContainer
        // would keep, taking them in its order (the smallest, the first
        // among equals); the others go now.
        CompressionJob& job = jobs[j];
        job.packed.reset();
        job.seconds = 0;
        for (size_t t = firstTask[j]; t < firstTask[j] + static_cast<size_t>(parses); ++t) {
          const auto keptSize = job.packed ? std::optional<uint64_t>(job.packed->Size()) : std::nullopt;
          if (ReplacesKeptParse(tasks[t].out->Size(), keptSize)) job.packed = std::move(tasks[t].out);
          tasks[t].out.reset();
          job.seconds += tasks[t].seconds;
        }
        done(j);
      });
}
