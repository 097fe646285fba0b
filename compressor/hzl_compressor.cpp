#include "hzl_compressor.h"

#include <cstring>
#include <memory>
#include <limits>
#include <stdexcept>
#include <variant>

#include "lzh_encoder.h"
#include "format/container_head.h"
#include "format/lzh_format.h"
#include "parsers.h"
#include "progress_ticker.h"
#include "text_window.h"

namespace {

// One parse: the parser, by the type of its settings.
using ParseSettings = std::variant<GreedySettings, LazySettings, OptimalSettings>;

// A level runs each of its parses over the whole input and keeps the
// smallest result.
struct LevelSettings {
  ParseSettings tries[3];
  int count;
};

// The default searches 64 nodes deep: on repetitive binary data the nearest
// match of each length often lies deeper than 16 or 32 nodes, and a nearer
// match saves position bits, the largest part of the output.
constexpr OptimalSettings kDefaultParse = {64, 8192, 1, 32};
constexpr OptimalSettings kTwoPassParse = {64, 8192, 2, MaxMatch};
constexpr OptimalSettings kSmallBlockParse = {64, 1024, 2, MaxMatch};

// Level 1 stays plain greedy longest-match: it is the yardstick the others
// are measured against. The optimal parses differ little from each other in
// size, each winning on some inputs, so levels 8 and 9 try several, the
// default's among them, and are never larger than the default.
constexpr LevelSettings kLevels[] = {
    {{GreedySettings{4}}, 1},
    {{GreedySettings{16}}, 1},
    {{LazySettings{16, 32}}, 1},
    {{LazySettings{64, 48}}, 1},
    {{OptimalSettings{8, 4096, 1, 24}}, 1},
    {{kDefaultParse}, 1},
    {{kTwoPassParse}, 1},
    {{kDefaultParse, kTwoPassParse}, 2},
    {{kDefaultParse, kTwoPassParse, kSmallBlockParse}, 3},
};
static_assert(sizeof(kLevels) / sizeof(kLevels[0]) == kBestLevel - kFastestLevel + 1, "one row per level");
static_assert(std::holds_alternative<OptimalSettings>(kLevels[kDefaultLevel - kFastestLevel].tries[0]),
              "the default parses optimally");

void PutHead(CompressSink& out, int32_t size) {
  uint8_t head[ContainerHeadSize];
  StoreContainerHead(head, size);
  out.Write(head, ContainerHeadSize);
}

// One parse of the `size` bytes `source` gives into a complete "!HZL" file.
void Compress(CompressSource& source, uint64_t size, const ParseSettings& settings, CompressSink& out,
              const CompressProgress& progress) {
  PutHead(out, static_cast<int32_t>(size));
  TextWindow window(source, size);
  LzhEncoder encoder(out);
  ProgressTicker ticker(progress, static_cast<size_t>(size));
  if (const auto* greedy = std::get_if<GreedySettings>(&settings)) ParseGreedy(window, *greedy, encoder, ticker);
  if (const auto* lazy = std::get_if<LazySettings>(&settings)) ParseLazy(window, *lazy, encoder, ticker);
  if (const auto* optimal = std::get_if<OptimalSettings>(&settings)) ParseOptimal(window, *optimal, encoder, ticker);
  if (encoder.Produced() != static_cast<int64_t>(size)) throw std::logic_error("parse does not cover the input");
  encoder.Finish();
}

const LevelSettings& CheckedLevel(uint64_t size, int levelNumber) {
  if (levelNumber < kFastestLevel || levelNumber > kBestLevel) throw std::invalid_argument("compression level must be 1 to 9");
  if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw std::length_error("input too large for a !HZL file (2 GiB - 1 at most)");
  return kLevels[levelNumber - kFastestLevel];
}

}  // namespace

int ParseCount(int levelNumber) { return CheckedLevel(0, levelNumber).count; }

std::vector<uint8_t> CompressOneParse(const uint8_t* data, size_t size, int levelNumber, int parse,
                                      const CompressProgress& progress) {
  const LevelSettings& level = CheckedLevel(size, levelNumber);
  if (parse < 0 || parse >= level.count) throw std::invalid_argument("no such parse at this level");
  MemorySource source(data, size);
  std::vector<uint8_t> out;
  VectorSink sink(out);
  Compress(source, size, level.tries[parse], sink, progress);
  return out;
}

void CompressOneParse(CompressSource& source, uint64_t size, int levelNumber, int parse, CompressSink& out,
                      const CompressProgress& progress) {
  const LevelSettings& level = CheckedLevel(size, levelNumber);
  if (parse < 0 || parse >= level.count) throw std::invalid_argument("no such parse at this level");
  Compress(source, size, level.tries[parse], out, progress);
}

bool ReplacesKeptParse(uint64_t laterSize, std::optional<uint64_t> keptSize) {
  return !keptSize || laterSize < *keptSize;
}

bool ReplacesKeptParse(const std::vector<uint8_t>& later, const std::vector<uint8_t>& kept) {
  // A parse is never empty (it has its head), so an empty one is none.
  return ReplacesKeptParse(later.size(), kept.empty() ? std::nullopt : std::optional<uint64_t>(kept.size()));
}

void CompressStream(CompressSource& source, uint64_t size, int levelNumber, CompressSink& out,
                    const ParseStoreMaker& makeStore, const CompressProgress& progress) {
  const LevelSettings& level = CheckedLevel(size, levelNumber);
  std::unique_ptr<ParseStore> kept;
  for (int t = 0; t < level.count; ++t) {
    // Progress runs once from 0 to size over all the tries.
    CompressProgress share;
    if (progress) {
      share = [&progress, t, count = level.count](size_t done, size_t total) {
        const uint64_t overall = (static_cast<uint64_t>(t) * total + done) / static_cast<uint64_t>(count);
        progress(static_cast<size_t>(overall), total);
      };
    }
    if (level.count == 1) {
      Compress(source, size, level.tries[t], out, share);
      break;
    }
    if (t > 0) source.Rewind();
    std::unique_ptr<ParseStore> result = makeStore();
    Compress(source, size, level.tries[t], *result, share);
    if (ReplacesKeptParse(result->Size(), kept ? std::optional<uint64_t>(kept->Size()) : std::nullopt))
      kept = std::move(result);
  }
  if (kept) kept->CopyTo(out);
  if (progress) progress(static_cast<size_t>(size), static_cast<size_t>(size));
}

std::vector<uint8_t> CompressToContainer(const uint8_t* data, size_t size, int levelNumber,
                                         const CompressProgress& progress) {
  MemorySource source(data, size);
  std::vector<uint8_t> out;
  VectorSink sink(out);
  CompressStream(source, size, levelNumber, sink, [] { return std::make_unique<MemoryParseStore>(); }, progress);
  return out;
}
