// The compressor as a stream: it reads the input in pieces and hands on its
// output long before the input is through, reads the input once per parse of
// the level, and the file it writes decodes to the input across the many
// moves of its window. An input that ends before its stated size is refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "compressor/compress_streams.h"
#include "compressor/hzl_compressor.h"
#include "format/container_head.h"
#include "support/synthetic_inputs.h"
#include "support/token_reader.h"

namespace hzltest {
namespace {

using Bytes = std::vector<uint8_t>;

// Counts what the compressor reads.
class WatchedSource : public CompressSource {
 public:
  explicit WatchedSource(const Bytes& bytes) : inner_(bytes.data(), bytes.size()) {}
  size_t Read(uint8_t* buffer, size_t count) override {
    const size_t n = inner_.Read(buffer, count);
    read += n;
    return n;
  }
  void Rewind() override {
    inner_.Rewind();
    ++rewinds;
  }
  uint64_t read = 0;
  int rewinds = 0;

 private:
  MemorySource inner_;
};

// Keeps the output and notes how much input had been read when the first
// bytes after the head came.
class WatchedSink : public CompressSink {
 public:
  explicit WatchedSink(const WatchedSource& source) : source_(source) {}
  void Write(const uint8_t* bytes, size_t count) override {
    out.insert(out.end(), bytes, bytes + count);
    if (readAtFirstData < 0 && out.size() > static_cast<size_t>(ContainerHeadSize))
      readAtFirstData = static_cast<int64_t>(source_.read);
  }
  Bytes out;
  int64_t readAtFirstData = -1;

 private:
  const WatchedSource& source_;
};

std::unique_ptr<ParseStore> MemoryStore() { return std::make_unique<MemoryParseStore>(); }

TEST(Streaming, OutputFlowsWhileTheInputIsStillBeingRead) {
  // Input far larger than the window's buffer, so the window moves many
  // times; a single-parse level has written compressed bytes before it has
  // read the first few megabytes.
  constexpr int64_t kFirstOutputBefore = int64_t{2} << 20;
  struct Case {
    int level;
    size_t size;
  };
  const Case cases[] = {{1, 5u << 20}, {3, 5u << 20}, {5, 4u << 20}, {kDefaultLevel, 3u << 20}, {7, 3u << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    Bytes input = MakeExecutableLike(c.size / 2, static_cast<uint64_t>(c.level));
    const Bytes text = MakeText(c.size - input.size(), 100 + static_cast<uint64_t>(c.level));
    input.insert(input.end(), text.begin(), text.end());
    WatchedSource source(input);
    WatchedSink sink(source);
    CompressStream(source, input.size(), c.level, sink, MemoryStore);
    EXPECT_GE(sink.readAtFirstData, 0);
    EXPECT_LT(sink.readAtFirstData, kFirstOutputBefore);
    EXPECT_EQ(source.read, input.size());
    EXPECT_EQ(source.rewinds, 0);
    const TokenStream tokens = ReadTokens(sink.out);
    EXPECT_TRUE(tokens.faults.empty()) << tokens.faults.front();
    EXPECT_TRUE(tokens.output == input) << "the stream does not decode to the input";
  }
}

// Levels 8 and 9 run each parse over the input again and keep the smallest:
// the input is read once per parse, nothing reaches the output until the
// last parse is done, and the bytes are the smallest parse's.
TEST(Streaming, SeveralParsesReadTheInputOncePerParse) {
  const Bytes input = MakeExecutableLike(3u << 19, 61);
  for (const int level : {8, kBestLevel}) {
    SCOPED_TRACE("level " + std::to_string(level));
    WatchedSource source(input);
    WatchedSink sink(source);
    CompressStream(source, input.size(), level, sink, MemoryStore);
    const auto parses = static_cast<uint64_t>(ParseCount(level));
    EXPECT_EQ(source.read, parses * input.size());
    EXPECT_EQ(source.rewinds, ParseCount(level) - 1);
    EXPECT_EQ(sink.readAtFirstData, static_cast<int64_t>(source.read));
    Bytes kept;
    for (int p = 0; p < ParseCount(level); ++p) {
      Bytes out = CompressOneParse(input.data(), input.size(), level, p);
      if (ReplacesKeptParse(out, kept)) kept.swap(out);
    }
    EXPECT_TRUE(sink.out == kept);
  }
}

TEST(Streaming, RefusesAnInputThatIsNotItsStatedSize) {
  const Bytes input = MakeText(100000, 62);
  struct Case {
    const char* what;
    uint64_t statedSize;
    int level;
  };
  const Case cases[] = {
      {"one byte short", input.size() + 1, 1},
      {"far short", 2 * input.size(), kDefaultLevel},
      {"short on the second parse", input.size() + 1, kBestLevel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedSource source(input);
    Bytes out;
    VectorSink sink(out);
    EXPECT_THROW(CompressStream(source, c.statedSize, c.level, sink, MemoryStore), InputEndedEarly);
  }
  WatchedSource source(input);
  Bytes out;
  VectorSink sink(out);
  const uint64_t tooLarge = uint64_t{std::numeric_limits<int32_t>::max()} + 1;
  EXPECT_THROW(CompressStream(source, tooLarge, 1, sink, MemoryStore), std::length_error);
  EXPECT_EQ(source.read, 0u) << "refused before reading";
}

}  // namespace
}  // namespace hzltest
