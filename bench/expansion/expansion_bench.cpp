// Expansion throughput in MB/s of expanded output (1 MB = 10^6 bytes):
//
//   ExpandFile         the file expander as the bootstrap runs it (buffered loop)
//   ExpandFile, ref    the same with the buffered loop switched off: the
//                      reference decoder behind BufferedRead/BufferedWrite
//   LzhUnpack, mem     the byte-at-a-time loop with plain callbacks over memory
//   gzip -dc           gzip -dc of a gzip -9 file of the same data, to a file
//   core, mem          the decoding core from memory into memory
//                      (DecodeMemoryStream), no file and no callback
//
// and the hzl tool as a process, each run through the shell as gzip -dc is:
//
//   hzl file           hzl -d -f X -o Y         file to file
//   hzl stdin          hzl -d - < X > Y         standard streams on files
//   hzl pipe           cat X | hzl -d - > Y     standard input a pipe
//   hzl -c             hzl -d X -o - > Y        to standard output (what -c does)
//
// (spelled so that older builds of the tool run them too: --hzl PATH).
//
// Every figure is the best of --repeats runs; the runs of the four are
// interleaved so a burst of load elsewhere hits them alike. ExpandFile's
// flush of each file to the disk is left out (the file layer's Flush is
// replaced by one that does nothing): it measures the disk, not the
// expansion, and gzip -dc does not sync either.
//
// Usage: expansion_bench [--mb N] [--repeats N] [--level 1..9] [--hzl PATH]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "expander/file_expander.h"
#include "format/container_head.h"
#include "platform/core/file_io.h"
#include "compressor/hzl_compressor.h"
#include "expander/lzh_decoder.h"
#include "expander/lzh_fast_decoder.h"
#include "expander/memory_expander.h"
#include "bench/expansion_options.h"
#include "support/file_bytes.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using Options = ExpansionOptions;

// Plain memory callbacks for the reference decoder. Callbacks have no
// context, so the memory is process-wide here too.
const uint8_t* g_in = nullptr;
size_t g_inSize = 0;
size_t g_inPos = 0;
uint8_t* g_out = nullptr;
size_t g_outCapacity = 0;
size_t g_outPos = 0;

void MemorySource(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  size_t n = std::min<size_t>(count, g_inSize - g_inPos);
  std::memcpy(buffer, g_in + g_inPos, n);
  g_inPos += n;
  actual = static_cast<uint16_t>(n);
}

void MemorySink(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  size_t n = std::min<size_t>(count, g_outCapacity - g_outPos);
  std::memcpy(g_out + g_outPos, buffer, n);
  g_outPos += n;
  actual = static_cast<uint16_t>(n);
}

void NoFlush(FileHandle) {}
FileOps WithoutFlush() {
  FileOps ops = NativeFileOps();
  ops.Flush = NoFlush;
  return ops;
}
const FileOps kBenchFileOps = WithoutFlush();

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

struct Sample {
  const char* name;
  std::vector<uint8_t> data;
};

struct Figures {
  double expandFile = 0, expandFileRef = 0, callbacks = 0, gzip = 0, core = 0;  // best seconds
  double toolFile = 0, toolStdin = 0, toolPipe = 0, toolStdout = 0;
  size_t hzlSize = 0, gzSize = 0;
};

double Best(double current, double seconds) { return current == 0 || seconds < current ? seconds : current; }

Figures Measure(const Sample& sample, const Options& options, const fs::path& dir) {
  Figures f;
  const std::vector<uint8_t> hzl = CompressToContainer(sample.data.data(), sample.data.size(), options.level);
  f.hzlSize = hzl.size();
  const fs::path raw = dir / (std::string(sample.name) + ".raw");
  const fs::path packed = dir / (std::string(sample.name) + ".hzl");
  const fs::path gz = dir / (std::string(sample.name) + ".raw.gz");
  const fs::path expanded = dir / (std::string(sample.name) + ".out");
  const fs::path gunzipped = dir / (std::string(sample.name) + ".gunzip");
  hzltest::WriteFileBytes(raw.string(), sample.data);
  hzltest::WriteFileBytes(packed.string(), hzl);
  const std::string gzipCommand = "gzip -9 -c '" + raw.string() + "' > '" + gz.string() + "'";
  if (std::system(gzipCommand.c_str()) != 0) throw std::runtime_error("gzip -9 failed");
  f.gzSize = fs::file_size(gz);
  const std::string gunzipCommand = "gzip -dc '" + gz.string() + "' > '" + gunzipped.string() + "'";

  ExpanderInputName = packed.string();
  ExpanderOutputName = expanded.string();
  std::vector<uint8_t> memoryOut(sample.data.size() + 64);
  const int32_t declared = static_cast<int32_t>(sample.data.size());

  auto runExpandFile = [&](bool fast) {
    SetBufferedFastPathEnabled(fast);
    const auto t0 = Clock::now();
    const int32_t result = ExpandFile();
    const auto t1 = Clock::now();
    SetBufferedFastPathEnabled(true);
    if (result != 1) throw std::runtime_error("ExpandFile failed");
    return Seconds(t0, t1);
  };
  auto runCallbacks = [&] {
    g_in = hzl.data() + ContainerHeadSize;
    g_inSize = hzl.size() - ContainerHeadSize;
    g_inPos = 0;
    g_out = memoryOut.data();
    g_outCapacity = memoryOut.size();
    g_outPos = 0;
    const auto t0 = Clock::now();
    LzhUnpack(declared, MemorySource, MemorySink);
    const auto t1 = Clock::now();
    return Seconds(t0, t1);
  };
  std::vector<uint8_t> coreOut;
  coreOut.reserve(sample.data.size());
  auto runCore = [&] {
    coreOut.clear();
    const auto t0 = Clock::now();
    const LzhResult result = DecodeMemoryStream(hzl.data() + ContainerHeadSize, hzl.size() - ContainerHeadSize, declared, coreOut);
    const auto t1 = Clock::now();
    if (result.error != ExpandError::kNone) throw std::runtime_error("DecodeMemoryStream failed");
    return Seconds(t0, t1);
  };
  auto runCommand = [&](const std::string& command) {
    const auto t0 = Clock::now();
    const int status = std::system(command.c_str());
    const auto t1 = Clock::now();
    if (status != 0) throw std::runtime_error(command + " failed");
    return Seconds(t0, t1);
  };
  auto runGzip = [&] { return runCommand(gunzipCommand); };
  const std::string tool = "'" + options.path + "'";
  const std::string x = "'" + packed.string() + "'";
  const std::string y = "'" + expanded.string() + "'";
  const std::string toolCommands[] = {
      tool + " -d -f " + x + " -o " + y,
      tool + " -d - < " + x + " > " + y,
      "cat " + x + " | " + tool + " -d - > " + y,
      tool + " -d " + x + " -o - > " + y,
  };
  double* toolFigures[] = {&f.toolFile, &f.toolStdin, &f.toolPipe, &f.toolStdout};

  // Every contender must produce the input before its time counts.
  runExpandFile(true);
  if (hzltest::ReadFileBytes(expanded.string()) != sample.data) throw std::runtime_error(std::string(sample.name) + ": ExpandFile output differs");
  runExpandFile(false);
  if (hzltest::ReadFileBytes(expanded.string()) != sample.data) throw std::runtime_error(std::string(sample.name) + ": reference output differs");
  runCallbacks();
  if (g_outPos != sample.data.size() || !std::equal(sample.data.begin(), sample.data.end(), memoryOut.begin()))
    throw std::runtime_error(std::string(sample.name) + ": callback output differs");
  runCore();
  if (coreOut != sample.data) throw std::runtime_error(std::string(sample.name) + ": core output differs");
  runGzip();
  if (hzltest::ReadFileBytes(gunzipped.string()) != sample.data) throw std::runtime_error(std::string(sample.name) + ": gzip output differs");
  for (const std::string& command : toolCommands) {
    runCommand(command);
    if (hzltest::ReadFileBytes(expanded.string()) != sample.data) throw std::runtime_error(std::string(sample.name) + ": " + command + " output differs");
  }

  for (int r = 0; r < options.repeats; ++r) {
    f.expandFile = Best(f.expandFile, runExpandFile(true));
    f.expandFileRef = Best(f.expandFileRef, runExpandFile(false));
    f.callbacks = Best(f.callbacks, runCallbacks());
    f.gzip = Best(f.gzip, runGzip());
    f.core = Best(f.core, runCore());
    for (size_t k = 0; k < std::size(toolCommands); ++k) *toolFigures[k] = Best(*toolFigures[k], runCommand(toolCommands[k]));
  }
  for (const fs::path& p : {raw, packed, gz, expanded, gunzipped}) fs::remove(p);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseExpansionOptions(
        argc, argv, {8, 7, kDefaultLevel, HZL_TOOL}, "--hzl",
        "usage: expansion_bench [--mb N] [--repeats N] [--level 1..9] [--hzl PATH]");
    SetFileOpsForTesting(&kBenchFileOps);
    const size_t size = options.megabytes * 1000000;
    const hzltest::TempDir dir("hzl-expansion-bench");

    const Sample samples[] = {{"program image", hzltest::MakeProgramImage(size)},
                              {"text", hzltest::MakeProse(size)}};
    std::printf("expanded size %zu bytes per input, level %d, best of %d runs, MB/s of expanded output\n\n",
                size, options.level, options.repeats);
    std::printf("%-14s %7s %7s | %10s %10s %10s %9s %9s | %7s %7s %7s\n", "input", "hzl", "gzip -9", "ExpandFile",
                "ExpandFile", "LzhUnpack", "gzip -dc", "core", "ExpandFile vs", "", "");
    std::printf("%-14s %7s %7s | %10s %10s %10s %9s %9s | %7s %7s %7s\n", "", "size", "size", "", "reference",
                "memory cb", "", "memory", "mem cb", "ref", "gzip");
    std::vector<Figures> figures;
    for (const Sample& s : samples) {
      const Figures f = Measure(s, options, dir.Path());
      figures.push_back(f);
      const double mb = static_cast<double>(s.data.size()) / 1e6;
      std::printf("%-14s %6.1f%% %6.1f%% | %10.1f %10.1f %10.1f %9.1f %9.1f | %6.2fx %6.2fx %6.2fx\n", s.name,
                  100.0 * static_cast<double>(f.hzlSize) / static_cast<double>(s.data.size()),
                  100.0 * static_cast<double>(f.gzSize) / static_cast<double>(s.data.size()), mb / f.expandFile,
                  mb / f.expandFileRef, mb / f.callbacks, mb / f.gzip, mb / f.core, f.callbacks / f.expandFile,
                  f.expandFileRef / f.expandFile, f.gzip / f.expandFile);
      std::fflush(stdout);
    }
    std::printf("\nthe hzl tool (%s), MB/s of expanded output, process start included\n\n", options.path.c_str());
    std::printf("%-14s | %9s %9s %9s %9s %9s | %7s %7s %7s\n", "input", "hzl file", "hzl stdin", "hzl pipe",
                "hzl -c", "gzip -dc", "stdin", "pipe", "-c");
    std::printf("%-14s | %9s %9s %9s %9s %9s | %7s %7s %7s\n", "", "", "", "", "", "", "vs file", "vs file",
                "vs file");
    for (size_t k = 0; k < figures.size(); ++k) {
      const Figures& f = figures[k];
      const double mb = static_cast<double>(samples[k].data.size()) / 1e6;
      std::printf("%-14s | %9.1f %9.1f %9.1f %9.1f %9.1f | %6.2fx %6.2fx %6.2fx\n", samples[k].name,
                  mb / f.toolFile, mb / f.toolStdin, mb / f.toolPipe, mb / f.toolStdout, mb / f.gzip,
                  f.toolFile / f.toolStdin, f.toolFile / f.toolPipe, f.toolFile / f.toolStdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "expansion_bench: %s\n", e.what());
    return 1;
  }
}
