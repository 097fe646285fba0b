// Expansion throughput of the 32-bit build, in MB/s of expanded output
// (1 MB = 10^6 bytes): ExpandFile as the bootstrap runs it (buffered loop)
// and with the buffered loop switched off (the reference decoder behind
// BufferedRead/BufferedWrite), on the inputs of bench/expansion.
//
//   expansion_i686 [--mb N] [--repeats N] [--level 1..9] [--dir DIR]
//   expansion_i686 --file X.hzl --out OUT
//
// The second form expands one given container once and prints the wall time
// of ExpandFile in seconds (bench/expand_vs_gzip.py starts it once per run,
// alternating with gzip -dc, and times only the expansion, not Wine's start).
//
// Plain C++ and the file layer only, so the windows preset builds it and it
// runs under Wine, whose computation runs at the processor's own speed. The
// files go to DIR (default: the current folder) and are removed at the end.
// Each figure is the best of the runs, the two loops interleaved; "(cpu)"
// is the same loop's throughput by the thread's processor time over all
// runs, which the machine's other work disturbs less (Windows counts it in
// 100 ns units; Wine's figure moves in 10 ms steps, so give it runs enough).
// gzip -dc is not here: bench/report.sh sets these rows beside the native
// ones.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>

#include "expander/file_expander.h"
#include "compressor/hzl_compressor.h"
#include "expander/lzh_fast_decoder.h"
#include "bench/expansion_options.h"
#include "support/file_bytes.h"
#include "support/sample_data.h"

namespace {

using Options = ExpansionOptions;

// The calling thread's processor time so far, in seconds.
double ThreadSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>(static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

struct Took {
  double wall = 1e300;  // best run
  double cpu = 0;       // all runs
};

// One ExpandFile with the buffered loop on or off, added to `took`.
void TimeExpandFile(bool buffered, Took& took) {
  SetBufferedFastPathEnabled(buffered);
  const double cpuStart = ThreadSeconds();
  const auto start = std::chrono::steady_clock::now();
  const int32_t result = ExpandFile();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  took.cpu += ThreadSeconds() - cpuStart;
  SetBufferedFastPathEnabled(true);
  if (result != 1) throw std::runtime_error("ExpandFile failed");
  took.wall = std::min(took.wall, wall.count());
}

// ExpandFile of `packed` into `expanded`, once; prints its wall time.
int ExpandOne(const char* packed, const char* expanded) {
  ExpanderInputName = packed;
  ExpanderOutputName = expanded;
  Took took;
  TimeExpandFile(true, took);
  std::printf("%.6f\n", took.wall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--file" && std::string(argv[3]) == "--out") return ExpandOne(argv[2], argv[4]);
    const Options options = ParseExpansionOptions(
        argc, argv, {8, 7, kBestLevel, "."}, "--dir",
        "usage: expansion_i686 [--mb N] [--repeats N] [--level 1..9] [--dir DIR]");
    const size_t size = options.megabytes * 1000000;
    struct Sample {
      const char* name;
      const char* file;
      std::vector<uint8_t> data;
    };
    const Sample samples[] = {{"program image", "program", hzltest::MakeProgramImage(size)},
                              {"text", "text", hzltest::MakeProse(size)}};
    std::printf("i686: expanded size %zu bytes per input, level %d, best of %d runs, MB/s of expanded output\n",
                size, options.level, options.repeats);
    std::printf("%-14s %7s | %10s %9s %10s %9s\n", "input", "hzl", "ExpandFile", "(cpu)", "ExpandFile", "(cpu)");
    std::printf("%-14s %7s | %10s %9s %10s %9s\n", "", "size", "", "", "reference", "");
    for (const Sample& s : samples) {
      const std::vector<uint8_t> hzl = CompressToContainer(s.data.data(), s.data.size(), options.level);
      const std::string packed = options.path + "/hzl-i686-" + s.file + ".hzl";
      const std::string expanded = options.path + "/hzl-i686-" + s.file + ".out";
      hzltest::WriteFileBytes(packed, hzl);
      ExpanderInputName = packed;
      ExpanderOutputName = expanded;
      for (const bool buffered : {true, false}) {
        Took warmUp;
        TimeExpandFile(buffered, warmUp);
        if (hzltest::ReadFileBytes(expanded) != s.data) throw std::runtime_error(std::string(s.name) + ": output differs");
      }
      Took fast, reference;
      for (int r = 0; r < options.repeats; ++r) {
        TimeExpandFile(true, fast);
        TimeExpandFile(false, reference);
      }
      std::remove(packed.c_str());
      std::remove(expanded.c_str());
      const double mb = static_cast<double>(s.data.size()) / 1e6;
      auto perCpu = [&](const Took& t) { return t.cpu > 0 ? mb * options.repeats / t.cpu : 0.0; };
      std::printf("%-14s %6.1f%% | %10.1f %9.1f %10.1f %9.1f\n", s.name,
                  100.0 * static_cast<double>(hzl.size()) / static_cast<double>(s.data.size()), mb / fast.wall,
                  perCpu(fast), mb / reference.wall, perCpu(reference));
      std::fflush(stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "expansion_i686: %s\n", e.what());
    return 1;
  }
}
