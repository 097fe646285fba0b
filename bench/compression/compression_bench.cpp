// Compression benchmark: for each input, the compressed size at level 1
// (greedy), the default level and level 9, the size gzip -9 makes of the same
// bytes, and the speed of compressing at the default level and of expanding
// with ExpandFile.
//
//   compression_bench [--golden DIR] [--no-generated] [--repeat N] [FILE...]
//   compression_bench --corpus DIR [--repeat N]
//
// The corpus: the inputs of the reference streams (DIR, by default the
// repository's tests/golden), a generated executable-like binary and text of a few
// MB each (made afresh on every run, never stored), and any FILE given.
// Speeds are the best of N runs (default 3); the machine's other work makes
// single runs noisy. Beside the wall-clock compression speed, "(cpu)" gives
// the same run's speed by processor time, which others' work disturbs less.
//
// With --corpus, the table is per level instead: every file of DIR
// compressed alone at each level 1..9, the total size and the speed by
// processor time (the best of N runs per file), each result expanded again
// with ExpandFile and compared; then the totals of gzip -9 and xz -9 over the
// same files; last, for the default level and level 9, where the bits go:
// literal codes, match length codes and match positions, and how close the
// adaptive codes come to the information the model assigns the same symbols.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "expander/file_expander.h"
#include "compressor/hzl_compressor.h"
#include "compressor/symbol_prices.h"
#include "format/container_head.h"
#include "format/huffman_model.h"
#include "format/lzh_format.h"
#include "support/file_bytes.h"
#include "support/golden.h"
#include "support/synthetic_inputs.h"
#include "support/temp_dir.h"
#include "support/token_reader.h"

namespace fs = std::filesystem;

namespace {

struct Input {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct Row {
  std::string name;
  size_t size = 0;
  size_t fastest = 0, standard = 0, best = 0;
  long long gzip = -1;  // -1: gzip unavailable
  double compressSeconds = 0, expandSeconds = 0;
  double compressCpuSeconds = 0;  // processor time, less disturbed by other work on the machine
};

// Size of what `program -9 -c path` writes, counted from a pipe; -1 when the
// program cannot run.
long long CompressedSizeBy(const char* program, const fs::path& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execlp(program, program, "-9", "-c", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  long long total = 0;
  char buffer[1 << 16];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) total += n;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? total : -1;
}

long long GzipSize(const fs::path& path) { return CompressedSizeBy("gzip", path); }

// The best wall-clock time of `repeat` runs of fn, and the processor time of
// the same run.
template <typename Fn>
double BestSeconds(int repeat, Fn&& fn, double* cpuSeconds = nullptr) {
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    fn();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) {
      best = took.count();
      if (cpuSeconds) *cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    }
  }
  return best;
}

double MBps(size_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0; }
double Saved(size_t base, size_t size) {
  return base ? 100.0 * (1.0 - static_cast<double>(size) / static_cast<double>(base)) : 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: compression_bench [--golden DIR] [--no-generated] [--repeat N] [FILE...]\n"
               "       compression_bench --corpus DIR [--repeat N]\n");
  return 2;
}

// Whether `container` expands with ExpandFile to `original` (through files
// in `scratch`).
bool ExpandsTo(const std::vector<uint8_t>& container, const std::vector<uint8_t>& original, const fs::path& scratch) {
  const fs::path packed = scratch / "corpus.hzl", expanded = scratch / "corpus.out";
  hzltest::WriteFileBytes(packed.string(), container);
  ExpanderInputName = packed.string();
  ExpanderOutputName = expanded.string();
  return ExpandFile() == 1 && hzltest::ReadFileBytes(expanded.string()) == original;
}

// Bits of a level's output over a corpus, by what they code.
struct BitSplit {
  double literalBits = 0, lengthBits = 0, positionBits = 0;
  double information = 0;  // sum of log2(root / weight) over the literal and length symbols
  size_t literals = 0, matches = 0;
  size_t bytes = 0;  // whole files, heads and padding included

  // Reads `container` back symbol by symbol, running the model beside it to
  // know each symbol's weight when it was coded.
  void Add(const std::vector<uint8_t>& container) {
    const hzltest::TokenStream stream = hzltest::ReadTokens(container);
    HuffmanModel model;
    HuffmanStart(model);
    for (const hzltest::StreamToken& t : stream.tokens) {
      const int symbol = t.distance == 0 ? stream.output[static_cast<size_t>(t.at)] : t.length + MatchSymbolBase;
      const double weight = model.Freq[model.Parent[symbol + LeafBase]];
      information += std::log2(model.Freq[RootNode] / weight);
      HuffmanUpdate(model, symbol);
      if (t.distance == 0) {
        literalBits += t.codeBits;
        ++literals;
      } else {
        lengthBits += t.codeBits;
        positionBits += PositionBits(t.distance);
        ++matches;
      }
    }
    bytes += container.size();
  }

  void Print(const char* name) const {
    const double total = static_cast<double>(bytes) * 8;
    auto share = [total](double bits) { return 100.0 * bits / total; };
    std::printf("-%-7s %10zu %8.1f%% %8.1f%% %8.1f%% %9.2f %9.2f %9.2f %+9.2f%%\n", name, bytes, share(literalBits),
                share(lengthBits), share(positionBits), literals ? literalBits / static_cast<double>(literals) : 0,
                matches ? lengthBits / static_cast<double>(matches) : 0,
                matches ? positionBits / static_cast<double>(matches) : 0,
                information > 0 ? 100.0 * ((literalBits + lengthBits) / information - 1) : 0);
  }
};

// The per-level table over the files of `dir`, each compressed alone.
int CorpusTable(const fs::path& dir, int repeat) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (ec || files.empty()) {
    std::fprintf(stderr, "compression_bench: no files in %s\n", dir.c_str());
    return 1;
  }
  std::vector<std::vector<uint8_t>> inputs;
  size_t inputBytes = 0;
  for (const fs::path& f : files) {
    inputs.push_back(hzltest::ReadFileBytes(f.string()));
    inputBytes += inputs.back().size();
  }
  const fs::path scratch = fs::temp_directory_path() / ("hzl-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);

  std::printf("%s: %zu files, %zu bytes, each compressed alone\n", dir.c_str(), files.size(), inputBytes);
  std::printf("%-8s %10s %8s %9s %9s\n", "level", "bytes", "ratio", "MB/s", "(cpu)");
  bool allIntact = true;
  BitSplit standardSplit, bestSplit;
  for (int level = kFastestLevel; level <= kBestLevel; ++level) {
    size_t total = 0;
    double seconds = 0, cpuSeconds = 0;
    for (const std::vector<uint8_t>& in : inputs) {
      std::vector<uint8_t> container;
      double cpu = 0;
      seconds += BestSeconds(repeat, [&] { container = CompressToContainer(in.data(), in.size(), level); }, &cpu);
      cpuSeconds += cpu;
      total += container.size();
      if (!ExpandsTo(container, in, scratch)) allIntact = false;
      if (level == kDefaultLevel) standardSplit.Add(container);
      if (level == kBestLevel) bestSplit.Add(container);
    }
    std::printf("-%-7d %10zu %7.2f%% %9.2f %9.2f\n", level, total,
                100.0 * static_cast<double>(total) / static_cast<double>(inputBytes), MBps(inputBytes, seconds),
                MBps(inputBytes, cpuSeconds));
  }
  for (const char* program : {"gzip", "xz"}) {
    long long total = 0;
    for (const fs::path& f : files) {
      const long long size = CompressedSizeBy(program, f);
      total = (total < 0 || size < 0) ? -1 : total + size;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%s -9", program);
    if (total < 0) {
      std::printf("%-8s %10s\n", name, "n/a");
    } else {
      std::printf("%-8s %10lld %7.2f%%\n", name, total,
                  100.0 * static_cast<double>(total) / static_cast<double>(inputBytes));
    }
  }
  std::printf("\nwhere the bits go (share of the output; bits per literal, per length, per position; symbol\n"
              "codes over the information the adaptive model gives the same symbols)\n");
  std::printf("%-8s %10s %9s %9s %9s %9s %9s %9s %10s\n", "level", "bytes", "literals", "lengths", "positions",
              "b/lit", "b/len", "b/pos", "codes/inf");
  standardSplit.Print(std::to_string(kDefaultLevel).c_str());
  bestSplit.Print(std::to_string(kBestLevel).c_str());
  fs::remove_all(scratch, ec);
  if (!allIntact) std::fprintf(stderr, "compression_bench: a level's output does not expand to its input!\n");
  return allIntact ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path golden = hzltest::GoldenDir();
  bool generated = true;
  int repeat = 3;
  std::vector<fs::path> extra;
  fs::path corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--corpus" && i + 1 < argc) {
      corpus = argv[++i];
    } else if (a == "--golden" && i + 1 < argc) {
      golden = argv[++i];
    } else if (a == "--no-generated") {
      generated = false;
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      extra.emplace_back(a);
    }
  }

  if (!corpus.empty()) return CorpusTable(corpus, repeat);

  std::vector<Input> inputs;
  std::error_code ec;
  if (fs::is_directory(golden, ec)) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(golden)) {
      const fs::path& p = entry.path();
      if (entry.is_regular_file() && p.extension() != ".hzl" && p.extension() != ".md") names.push_back(p);
    }
    std::sort(names.begin(), names.end());
    for (const fs::path& p : names) inputs.push_back({p.filename().string(), hzltest::ReadFileBytes(p.string())});
  } else {
    std::fprintf(stderr, "compression_bench: no golden folder at %s; going on without it\n", golden.c_str());
  }
  if (generated) {
    inputs.push_back({"gen-executable.bin", hzltest::MakeExecutableLike(6 << 20, 1)});
    inputs.push_back({"gen-text.txt", hzltest::MakeText(4 << 20, 2)});
  }
  for (const fs::path& p : extra) {
    if (!fs::is_regular_file(p, ec)) {
      std::fprintf(stderr, "compression_bench: %s: not a file\n", p.c_str());
      return 1;
    }
    inputs.push_back({p.filename().string(), hzltest::ReadFileBytes(p.string())});
  }

  const hzltest::TempDir dir("hzl-bench");
  const fs::path& scratch = dir.Path();
  const fs::path plain = scratch / "input", packed = scratch / "input.hzl", expanded = scratch / "expanded";

  std::vector<Row> rows;
  bool allIntact = true;
  for (const Input& in : inputs) {
    Row row;
    row.name = in.name;
    row.size = in.bytes.size();
    row.fastest = CompressToContainer(in.bytes.data(), in.bytes.size(), kFastestLevel).size();
    row.best = CompressToContainer(in.bytes.data(), in.bytes.size(), kBestLevel).size();
    std::vector<uint8_t> container;
    row.compressSeconds = BestSeconds(
        repeat, [&] { container = CompressToContainer(in.bytes.data(), in.bytes.size(), kDefaultLevel); },
        &row.compressCpuSeconds);
    row.standard = container.size();

    hzltest::WriteFileBytes(plain.string(), in.bytes);
    hzltest::WriteFileBytes(packed.string(), container);
    row.gzip = GzipSize(plain);
    ExpanderInputName = packed.string();
    ExpanderOutputName = expanded.string();
    int32_t result = 0;
    row.expandSeconds = BestSeconds(repeat, [&] { result = ExpandFile(); });
    if (result != 1 || hzltest::ReadFileBytes(expanded.string()) != in.bytes) {
      std::fprintf(stderr, "compression_bench: %s does not expand to its input!\n", in.name.c_str());
      allIntact = false;
    }
    rows.push_back(row);
  }

  char defaultColumn[8];
  std::snprintf(defaultColumn, sizeof defaultColumn, "-%d", kDefaultLevel);
  std::printf("%-22s %10s %10s %10s %10s %10s %9s %9s %9s\n", "input", "size", "-1", defaultColumn, "-9", "gzip -9",
              "comp MB/s", "(cpu)", "exp MB/s");
  Row total;
  total.gzip = 0;
  for (const Row& r : rows) {
    char gz[32] = "n/a";
    if (r.gzip >= 0) std::snprintf(gz, sizeof gz, "%lld", r.gzip);
    std::printf("%-22s %10zu %10zu %10zu %10zu %10s %9.1f %9.1f %9.1f\n", r.name.c_str(), r.size, r.fastest,
                r.standard, r.best, gz, MBps(r.size, r.compressSeconds), MBps(r.size, r.compressCpuSeconds),
                MBps(r.size, r.expandSeconds));
    total.size += r.size;
    total.fastest += r.fastest;
    total.standard += r.standard;
    total.best += r.best;
    total.gzip = (total.gzip < 0 || r.gzip < 0) ? -1 : total.gzip + r.gzip;
    total.compressSeconds += r.compressSeconds;
    total.compressCpuSeconds += r.compressCpuSeconds;
    total.expandSeconds += r.expandSeconds;
  }
  char gz[32] = "n/a";
  if (total.gzip >= 0) std::snprintf(gz, sizeof gz, "%lld", total.gzip);
  std::printf("%-22s %10zu %10zu %10zu %10zu %10s %9.1f %9.1f %9.1f\n", "total", total.size, total.fastest,
              total.standard, total.best, gz, MBps(total.size, total.compressSeconds),
              MBps(total.size, total.compressCpuSeconds), MBps(total.size, total.expandSeconds));
  std::printf("default level -%d: %.2f%% smaller than -1; -9: %.2f%% smaller than -1\n", kDefaultLevel,
              Saved(total.fastest, total.standard), Saved(total.fastest, total.best));
  return allIntact ? 0 : 1;
}
